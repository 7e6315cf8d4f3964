/*
 * Turns raw request bytes into an HTTPRequest and an HTTPResponse back into bytes, keeping no
 * state between calls. findHeaderEnd() and parseContentLength() need only the head, so a reader
 * can work out how much to collect before calling parse(), which takes the body as it finds it and
 * does not compare it with the declared length. byteRange() relies on parse() having lower-cased
 * the header names. On the way out, serializeHead() takes its length from bodyLength().
 */
#include "companion/httpmessage.h"

#include <QStringList>

#include <limits>

namespace {

// Besides tab, this accepts the Unicode space separators, such as the no-break space, but not CR
// or LF.
bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString toString(HTTPParseError error)
{
    switch (error) {
    case HTTPParseError::invalidData:
        return QStringLiteral("invalidData");
    case HTTPParseError::missingRequestLine:
        return QStringLiteral("missingRequestLine");
    case HTTPParseError::invalidRequestLine:
        break;
    }
    return QStringLiteral("invalidRequestLine");
}

std::optional<qint64> parseDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
        if (text.size() == 1)
            return std::nullopt;
    }
    // Accumulate negatively so that the smallest 64-bit value reads too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a digit 8 passes and gives exactly the minimum, while a 9 makes the
        // bound -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is refused here although
        // -9223372036854775808 reads.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::expected<HTTPRequest, HTTPParseError> HTTPRequest::parse(const QByteArray &data)
{
    // Covers the body too: one malformed byte there rejects the whole request.
    if (!data.isValidUtf8())
        return std::unexpected(HTTPParseError::invalidData);
    const QString text = QString::fromUtf8(data);

    const qsizetype blank = text.indexOf(QStringLiteral("\r\n\r\n"));
    // Without a blank line all the text counts as head and the body stays unset. The views in
    // lines and words point into text, so text must outlive them.
    const QStringView head = blank < 0 ? QStringView(text) : QStringView(text).left(blank);
    const QList<QStringView> lines = head.split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || lines.first().isEmpty())
        return std::unexpected(HTTPParseError::missingRequestLine);

    // The request line: at most three words separated by runs of spaces; a
    // third (the version) may be missing and is not checked.
    QList<QStringView> words;
    QStringView rest = lines.first();
    while (!rest.isEmpty()) {
        while (!rest.isEmpty() && rest.front() == u' ')
            rest = rest.mid(1);
        if (rest.isEmpty())
            break;
        // The third word takes the rest of the line, spaces included: "GET /a b HTTP/1.1" gives
        // the path "/a" and the remainder "b HTTP/1.1".
        if (words.size() == 2) {
            words.append(rest);
            break;
        }
        const qsizetype space = rest.indexOf(u' ');
        words.append(space < 0 ? rest : rest.left(space));
        rest = space < 0 ? QStringView() : rest.mid(space);
    }
    if (words.size() < 2)
        return std::unexpected(HTTPParseError::invalidRequestLine);

    HTTPRequest request;
    request.method = words[0].toString();
    request.path = words[1].toString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splits at the first colon only, so "Host: example:80" keeps "example:80" as its value.
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0)
            continue;  // not a header line
        request.headers.insert(trimmed(lines[i].left(colon)).toString().toLower(),
                               trimmed(lines[i].mid(colon + 1)).toString());
    }
    if (blank >= 0 && blank + 4 < text.size())
        request.body = QStringView(text).mid(blank + 4).toUtf8();
    return request;
}

std::optional<ByteRange> HTTPRequest::byteRange() const
{
    const auto header = headers.constFind(QStringLiteral("range"));
    if (header == headers.cend())
        return std::nullopt;
    const QStringView value = trimmed(*header);
    if (!value.startsWith(QLatin1String("bytes=")))
        return std::nullopt;
    const QStringView spec = value.mid(6);
    const qsizetype dash = spec.indexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    // "bytes=500-" gives start 500 and no end. "bytes=-500" has nothing before the dash, so it
    // yields no range at all.
    const std::optional<qint64> start = parseDecimal(spec.left(dash));
    if (!start)
        return std::nullopt;
    return ByteRange{*start, parseDecimal(spec.mid(dash + 1))};
}

qint64 HTTPResponse::bodyLength() const
{
    // A file takes precedence over an in-memory body when both are set.
    if (file)
        return file->length;
    return body ? body->size() : 0;
}

QByteArray HTTPResponse::serializeHead() const
{
    // Works on a copy, so the response's own headers stay unchanged. The two inserts replace a
    // handler's entry only if it is spelled the same, because the map's keys are case-sensitive.
    QMap<QString, QString> all = headers;
    all.insert(QStringLiteral("Content-Length"), QString::number(bodyLength()));
    all.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    QString head = QStringLiteral("HTTP/1.1 %1 %2\r\n").arg(status).arg(statusText);
    for (auto it = all.cbegin(); it != all.cend(); ++it)  // QMap: names in ascending order
        head += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    return head.toUtf8();
}

// For a file response the head already announces the file's length, but its bytes are not
// appended; the caller has to send them.
QByteArray HTTPResponse::serialize() const
{
    return serializeHead() + body.value_or(QByteArray());
}

// The result is a byte offset to the start of the separator, so the body begins four bytes later.
std::optional<qsizetype> findHeaderEnd(const QByteArray &data)
{
    const qsizetype at = data.indexOf("\r\n\r\n");
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
}

std::optional<qint64> parseContentLength(const QString &head)
{
    for (const QStringView line : QStringView(head).split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(QLatin1String("content-length:"), Qt::CaseInsensitive))
            continue;
        // Skips the 15 characters of "content-length:". The first such line decides, even if its
        // value does not read, and a signed value such as "-5" comes back negative.
        const QStringView value = trimmed(line.mid(15));
        return value.isEmpty() ? std::nullopt : parseDecimal(value);
    }
    return std::nullopt;
}
