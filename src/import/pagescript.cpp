/*
 * Builds the scripts for the page as plain text; running them is left to the caller. Text
 * arguments go through literal(), which adds the quotes itself, so the templates hold none around
 * their placeholders.
 */
#include "import/pagescript.h"

#include <QStringList>

namespace PageScript {

QString literal(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += u"\\\\"; break;
        case '\'': out += u"\\'"; break;
        case '\n': out += u"\\n"; break;
        case '\r': out += u"\\r"; break;
        case '\t': out += u"\\t"; break;
        case '<': out += u"\\x3C"; break;
        case 0x2028: out += u"\\u2028"; break;
        case 0x2029: out += u"\\u2029"; break;
        default:
            // \x takes exactly two hex digits, hence the zero padding: U+0001 becomes \x01.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;  // lone surrogates pass through as they are: the page gets the same UTF-16
        }
    }
    out += u'\'';
    return out;
}

QString checkHD(const QString &postId, const QString &videoURL)
{
    // Both values go into one arg() call, which fills the placeholders in a single pass. With
    // chained calls, the "%2" inside an address's "%20" would be taken for a placeholder.
    return QStringLiteral("window.grokCheckHD(%1, %2);").arg(literal(postId), literal(videoURL));
}

QString unlikePost(const QString &postId)
{
    return QStringLiteral("window.grokUnlikePost(%1);").arg(literal(postId));
}

QString requestUpscale(const QString &videoId)
{
    return QStringLiteral("window.grokRequestUpscale(%1);").arg(literal(videoId));
}

QString videoOverrides(const QString &prompt, std::optional<int> videoLength,
                       const std::optional<QString> &aspectRatio)
{
    // No prompt, length 6 and ratio "16:9" give { videoLength: 6, aspectRatio: '16:9' }. The
    // object is replaced as a whole, so a field left out does not keep its earlier value.
    QStringList fields;
    if (!prompt.isEmpty())
        fields << QStringLiteral("prompt: ") + literal(prompt);
    if (videoLength)
        fields << QStringLiteral("videoLength: %1").arg(*videoLength);
    if (aspectRatio)
        fields << QStringLiteral("aspectRatio: ") + literal(*aspectRatio);
    if (fields.isEmpty())
        return clearVideoOverrides();
    return QStringLiteral("window.grokVideoOverrides = { %1 };").arg(fields.join(QStringLiteral(", ")));
}

QString clearVideoOverrides()
{
    return QStringLiteral("window.grokVideoOverrides = null;");
}

}  // namespace PageScript
