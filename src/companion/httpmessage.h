#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

// The small part of HTTP/1.1 the companion server speaks: one request per
// connection, one response, then the connection closes. Pure functions of
// bytes and text.

enum class HTTPParseError { invalidData, missingRequestLine, invalidRequestLine };
QString toString(HTTPParseError error);  // the bare case name

struct ByteRange
{
    qint64 start = 0;
    std::optional<qint64> end;
    bool operator==(const ByteRange &) const = default;
};

struct HTTPRequest
{
    QString method;                  // as sent, case kept
    QString path;                    // as sent, query included, not decoded
    QMap<QString, QString> headers;  // names lower-cased; the last of a repeated name wins
    std::optional<QByteArray> body;  // everything after the first blank line, if anything

    static std::expected<HTTPRequest, HTTPParseError> parse(const QByteArray &data);
    // The "Range: bytes=<start>-[<end>]" header, if it reads as one.
    std::optional<ByteRange> byteRange() const;
};

struct HTTPResponse
{
    int status = 200;
    QString statusText = QStringLiteral("OK");
    QMap<QString, QString> headers;  // names as the handler spells them
    std::optional<QByteArray> body;
    // A body sent from a file in chunks instead of from memory: `length`
    // bytes from `offset`. The bytes on the wire are the same as if they had
    // been read into `body`.
    struct FileRange
    {
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
    };
    std::optional<FileRange> file;

    qint64 bodyLength() const;
    // The status line and headers ("Content-Length" and "Connection: close"
    // set, names in ascending order), then the blank line.
    QByteArray serializeHead() const;
    // The head followed by the in-memory body.
    QByteArray serialize() const;
};

// The index of the first CR LF CR LF in `data`, if any.
std::optional<qsizetype> findHeaderEnd(const QByteArray &data);
// The declared body length of a head, if one reads.
std::optional<qint64> parseContentLength(const QString &head);
// A decimal integer with an optional sign that fits 64 bits, or nothing.
std::optional<qint64> parseDecimal(QStringView text);
