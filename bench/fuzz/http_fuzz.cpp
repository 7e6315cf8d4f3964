// libFuzzer target over the companion server's request parsing: whatever
// bytes a peer sends, parsing finishes without a fault and its results keep
// their promises. Built and run by bench/fuzz.sh.

#include "companion/httpmessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzzRequest(const QByteArray &data)
{
    const auto request = HTTPRequest::parse(data);
    if (!request) {
        check(request.error() != HTTPParseError::invalidData || !data.isValidUtf8());
        return;
    }
    check(data.isValidUtf8());
    check(!request->method.isEmpty() && !request->method.contains(u' '));
    check(!request->path.isEmpty() && !request->path.startsWith(u' '));
    for (auto it = request->headers.cbegin(); it != request->headers.cend(); ++it)
        check(it.key() == it.key().toLower());
    if (request->body)
        check(!request->body->isEmpty() && data.endsWith(*request->body));
    if (const std::optional<ByteRange> range = request->byteRange())
        check(request->headers.contains(QStringLiteral("range")));
}

void fuzzFraming(const QByteArray &data)
{
    if (const std::optional<qsizetype> end = findHeaderEnd(data)) {
        check(data.mid(*end, 4) == "\r\n\r\n");
        check(!data.left(*end + 3).contains("\r\n\r\n"));
    } else {
        check(!data.contains("\r\n\r\n"));
    }
    (void)parseContentLength(QString::fromUtf8(data));
}

// Every 64-bit value reads back from its decimal text, signed or not.
void fuzzDecimal(const uint8_t *bytes, size_t size)
{
    if (size < sizeof(qint64))
        return;
    qint64 value;
    std::memcpy(&value, bytes, sizeof value);
    check(parseDecimal(QString::number(value)) == value);
    if (value >= 0)
        check(parseDecimal(u'+' + QString::number(value)) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size));
    fuzzRequest(data);
    fuzzFraming(data);
    fuzzDecimal(bytes, size);
    (void)parseDecimal(QString::fromUtf8(data));
    return 0;
}
