#include "import/importtypes.h"

#include <QRegularExpression>

namespace Grok {

std::optional<QString> videoId(const QUrl &videoURL)
{
    // Lower-case hexadecimal only: the site writes its ids that way, and an
    // upper-case one is not an id of this form.
    static const QRegularExpression pattern(QStringLiteral(
        "(?<=/generated/)[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    const QString text = urlText(videoURL);
    if (!text.contains(QStringLiteral("/generated/")))
        return std::nullopt;  // most addresses: no need to run the expression
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QVariantMap statusPart(const QString &text, const QString &symbol, const QString &tint, bool busy)
{
    return {{QStringLiteral("text"), text},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("tint"), tint},
            {QStringLiteral("busy"), busy}};
}

void appendCount(QVariantList &parts, int count, const QString &label, const QString &symbol, const QString &tint)
{
    if (count > 0)
        parts << statusPart(QString::number(count) + label, symbol, tint);
}

} // namespace Grok
