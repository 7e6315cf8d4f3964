#include "import/grokimportviewmodel.h"

GrokImportViewModel::GrokImportViewModel(QObject *parent)
    : QObject(parent)
{
}

GrokImportViewModel::~GrokImportViewModel() = default;

void GrokImportViewModel::setWebView(GrokPage *page)
{
    m_webView = page;
}

void GrokImportViewModel::itemDetected(const QString &, const QUrl &, const std::optional<QUrl> &, bool) {}
void GrokImportViewModel::hdCheckCompleted(const QString &, bool) {}
void GrokImportViewModel::upscaleCompleted(const QString &, bool) {}
void GrokImportViewModel::unlikeCompleted(const QString &, bool) {}
void GrokImportViewModel::videoGenIntercepted(const QStringList &) {}
void GrokImportViewModel::pushOverridesToWeb() {}
