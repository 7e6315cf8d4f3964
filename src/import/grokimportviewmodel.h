#pragma once

#include "import/grokpage.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The import's shared state: the posts the observer script reported on the
// favourites page, their video and HD state, the upscale sheet, the relay of
// the page's answers and the video-generation overrides.
class GrokImportViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")

public:
    explicit GrokImportViewModel(QObject *parent = nullptr);
    ~GrokImportViewModel() override;

    // The page, held weakly: it goes away with the import screen.
    GrokPage *webView() const { return m_webView; }
    void setWebView(GrokPage *page);

    // Entry points of the page's messages, called by the web view's bridge.
    void itemDetected(const QString &postId, const QUrl &imageURL, const std::optional<QUrl> &videoURL,
                      bool hasVideoIndicator);
    void hdCheckCompleted(const QString &postId, bool available);
    void upscaleCompleted(const QString &videoId, bool success);
    void unlikeCompleted(const QString &postId, bool success);
    void videoGenIntercepted(const QStringList &changed);

    // Sends the current overrides to the page (or clears them there).
    Q_INVOKABLE void pushOverridesToWeb();

    // Installed by whoever owns the page: asks it whether a post's HD video exists.
    std::function<void(const QString &postId, const QString &videoURL)> onTriggerHDCheck;

private:
    QPointer<GrokPage> m_webView;
};
