// The companion server's HTTP layer as pure functions: parsing, byte ranges,
// serialising and framing.

#include "companion/httpmessage.h"

#include <QTest>

// Checks request parsing, range headers, response bytes and header framing by feeding literal
// bytes or strings in and comparing the result with a literal. Each slot ending in _data fills a
// table, and Qt Test runs the slot of the same name once per row, so the column names and types in
// the two must match. Results with several parts are flattened into one string, which lets a
// single comparison cover success and failure alike. No sockets are opened and no state passes
// from one test to the next.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestHttpMessage : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("data");
        // An empty header list leaves two bars together, as in "GET|/x||-". A lone "-" as the last
        // part means that no body was set.
        QTest::addColumn<QString>("expected");  // method|path|headers|body, or the error
        QTest::newRow("plain") << QByteArray("GET /api/tags HTTP/1.1\r\nHost: x\r\nX-Mode: Fast\r\n\r\n")
                               << "GET|/api/tags|host=x,x-mode=Fast|-";
        // Runs of spaces count as one separator, and neither a version nor a line end is required.
        QTest::newRow("two spaces, no version") << QByteArray("GET  /x") << "GET|/x||-";
        QTest::newRow("method case kept") << QByteArray("get /x HTTP/1.1\r\n\r\n") << "get|/x||-";
        QTest::newRow("no path") << QByteArray("GET\r\n\r\n") << "invalidRequestLine";
        QTest::newRow("no request line") << QByteArray("\r\nHost: x\r\n\r\n") << "missingRequestLine";
        QTest::newRow("empty") << QByteArray("") << "missingRequestLine";
        // Header names are lowercased and the last value wins, so X-A: 1 followed by x-a: 2 leaves
        // x-a=2.
        QTest::newRow("repeated header") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\nx-a: 2\r\n\r\n") << "GET|/|x-a=2|-";
        QTest::newRow("trimmed value") << QByteArray("GET / HTTP/1.1\r\nHost:  a b  \r\n\r\n") << "GET|/|host=a b|-";
        QTest::newRow("line without colon") << QByteArray("GET / HTTP/1.1\r\nnonsense\r\nA: b\r\n\r\n") << "GET|/|a=b|-";
        // Only CRLF ends a line, so "A: b" stays part of the request line and yields no header.
        QTest::newRow("bare LF is no break") << QByteArray("GET / HTTP/1.1\nA: b\r\n\r\n") << "GET|/||-";
        // The first blank line splits head from body; the second one is body data.
        QTest::newRow("body kept whole") << QByteArray("POST /p HTTP/1.1\r\n\r\na\r\n\r\nb") << "POST|/p||a\r\n\r\nb";
        QTest::newRow("nothing after the blank line") << QByteArray("GET / HTTP/1.1\r\n\r\n") << "GET|/||-";
        QTest::newRow("query kept") << QByteArray("GET /api/tags?x=1 HTTP/1.1\r\n\r\n") << "GET|/api/tags?x=1||-";
        QTest::newRow("not UTF-8") << QByteArray("GET /\xff HTTP/1.1\r\n\r\n") << "invalidData";
        // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The body must
        // therefore be valid UTF-8 too, not just the head.
        QTest::newRow("binary body") << QByteArray("POST / HTTP/1.1\r\n\r\n\xc3\x28") << "invalidData";
    }

    void parsing()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const auto parsed = HTTPRequest::parse(data);
        // A row that expects an error but parses falls through and fails on the joined string
        // below.
        if (!parsed) {
            QCOMPARE(toString(parsed.error()), expected);
            return;
        }
        QStringList headers;
        for (auto it = parsed->headers.cbegin(); it != parsed->headers.cend(); ++it)
            headers << it.key() + "=" + it.value();
        const QString body = parsed->body ? QString::fromUtf8(*parsed->body) : QStringLiteral("-");
        QCOMPARE(QStringList({parsed->method, parsed->path, headers.join(','), body}).join('|'), expected);
    }

    void byteRanges_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("expected");
        QTest::newRow("open end") << "bytes=100-" << "100-";
        QTest::newRow("closed") << "bytes=0-499" << "0-499";
        QTest::newRow("suffix form") << "bytes=-500" << "none";
        // The text after the first dash, "1,5-6", is no number, so the range is left open from 0.
        // An unreadable end is dropped, while an unreadable start gives no range at all.
        QTest::newRow("multi-range") << "bytes=0-1,5-6" << "0-";
        // The split is at the first dash, so the end reads as -3 and is passed on without being
        // compared with the start.
        QTest::newRow("negative end") << "bytes=5--3" << "5--3";
        QTest::newRow("spaces around") << "  bytes=7-8 " << "7-8";
        QTest::newRow("wrong unit") << "Bytes=0-1" << "none";
        QTest::newRow("no dash") << "bytes=12" << "none";
        QTest::newRow("plus sign") << "bytes=+3-+4" << "3-4";
        // Twenty nines exceed any 64-bit integer, so the start cannot be read.
        QTest::newRow("too large") << "bytes=99999999999999999999-" << "none";
        QTest::newRow("missing") << "" << "none";
    }

    void byteRanges()
    {
        QFETCH(QString, header);
        QFETCH(QString, expected);
        HTTPRequest request;
        // An empty column stands for a request without the header. The key is lower case because
        // that is how parsing stores names.
        if (!header.isEmpty())
            request.headers.insert("range", header);
        const auto range = request.byteRange();
        const QString got = !range ? QStringLiteral("none")
                                   : QString::number(range->start) + "-"
                                         + (range->end ? QString::number(*range->end) : QString());
        QCOMPARE(got, expected);
    }

    void serialising()
    {
        HTTPResponse ok;
        ok.headers.insert("Content-Type", "image/jpeg");
        ok.body = QByteArray("abc");
        QCOMPARE(ok.serialize(), QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n"
                                            "Content-Type: image/jpeg\r\n\r\nabc"));

        // The length counts body bytes: 9 for {"error":, 11 for the quoted text and 1 for the
        // closing brace make 21.
        HTTPResponse notFound{404, "Not Found", {{"Content-Type", "application/json"}}, R"({"error":"Not Found"})", {}};
        QCOMPARE(notFound.serialize(), QByteArray("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 21\r\n"
                                                  "Content-Type: application/json\r\n\r\n{\"error\":\"Not Found\"}"));

        // Names sort by code point: upper case first; no body is "0".
        HTTPResponse empty{204, "No Content", {{"a-lower", "1"}, {"Z-Upper", "2"}}, std::nullopt, {}};
        QCOMPARE(empty.serialize(), QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n"
                                               "Z-Upper: 2\r\na-lower: 1\r\n\r\n"));

        // A file body announces its length in the head, which is all there is in memory.
        HTTPResponse file;
        // The last number is a length, not an end offset: starting at 5 still announces 100,
        // whatever the file holds.
        file.file = HTTPResponse::FileRange{"/dev/null", 5, 100};
        QCOMPARE(file.serializeHead(), QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 100\r\n\r\n"));
        QCOMPARE(file.serialize(), file.serializeHead());
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("headerEnd");  // -1: none
        // The result is the offset of the blank line's first byte, so here the body would begin at
        // 2 + 4 = 6.
        QTest::newRow("after two bytes") << QByteArray("ab\r\n\r\n") << 2;
        QTest::newRow("incomplete") << QByteArray("\r\n\r") << -1;
        QTest::newRow("exactly") << QByteArray("\r\n\r\n") << 0;
        QTest::newRow("short") << QByteArray("ab") << -1;
        QTest::newRow("first of two") << QByteArray("x\r\n\r\ny\r\n\r\n") << 1;
    }

    void framing()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, headerEnd);
        const auto end = findHeaderEnd(data);
        // Tests whether a value is present, not whether it is nonzero, so a match at offset 0
        // stays distinct from none.
        QCOMPARE(end ? int(*end) : -1, headerEnd);
    }

    void contentLength_data()
    {
        QTest::addColumn<QString>("head");
        // This column type works only because of the metatype declaration at the top.
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("declared") << "POST /api/pair HTTP/1.1\r\nContent-Length: 42" << std::optional<qint64>(42);
        QTest::newRow("lower case") << "POST / HTTP/1.1\r\ncontent-length:7" << std::optional<qint64>(7);
        QTest::newRow("empty") << "Content-Length:" << std::optional<qint64>();
        // The space counts as part of the name, so the line does not match.
        QTest::newRow("space before colon") << "Content-Length : 4" << std::optional<qint64>();
        QTest::newRow("not a number") << "Content-Length: x" << std::optional<qint64>();
        // The first matching line decides: "y" is no number, and the 5 after it is not tried.
        QTest::newRow("first line only counts") << "A\r\nContent-Length: y\r\nContent-Length: 5"
                                                << std::optional<qint64>();
        QTest::newRow("none") << "GET / HTTP/1.1\r\nHost: x" << std::optional<qint64>();
    }

    void contentLength()
    {
        QFETCH(QString, head);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(parseContentLength(head), expected);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpMessage)
#include "tst_httpmessage.moc"
