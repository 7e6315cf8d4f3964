// The companion server over real sockets on 127.0.0.1: framing, bounds,
// every route's answers, byte ranges, real HTTP clients, and the wiring
// that starts it for a library whose settings enable it.

#include "app/lumivaneapp.h"
#include "companion/companionserver.h"
#include "companion/qrcode.h"
#include "library/scannerservice.h"
#include "library/thumbnailservice.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

using namespace testsupport;

namespace {

// A client on a bare socket, so that a test says exactly when it sends,
// half-closes and reads (QTcpSocket reads in the background and cannot
// half-close). It connects to 127.0.0.1 from a chosen loopback address, so
// that one test process can be several peers. The server runs on this
// thread: waiting here lets it work.
class Client
{
public:
    explicit Client(quint16 port, const char *from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // Loopback connects at once, whether or not the server has accepted yet.
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
                      && ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0
                      && ::fcntl(m_fd, F_SETFL, O_NONBLOCK) == 0;
    }
    ~Client() { close(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isConnected() const { return m_connected; }

    // Sends all of `bytes`, waiting while the socket is full; false when the
    // connection fails or nothing moves for ten seconds.
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        QElapsedTimer stuck;
        stuck.start();
        while (done < bytes.size()) {
            const qint64 sent = offer(bytes.mid(done));
            if (sent < 0 || stuck.hasExpired(10000))
                return false;
            if (sent > 0)
                stuck.restart();
            else
                QTest::qWait(1);
            done += sent;
        }
        return true;
    }

    // What the socket takes of `bytes` now, without waiting; -1 when the
    // connection failed.
    qint64 offer(const QByteArray &bytes)
    {
        const ssize_t sent = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return sent;
    }

    void shutdownSending() { ::shutdown(m_fd, SHUT_WR); }

    // Waits, reading nothing, until the server has ended its sending side
    // (or reset the connection); false after ten seconds without.
    bool waitForEnd()
    {
        QElapsedTimer clock;
        clock.start();
        pollfd ready{m_fd, POLLRDHUP, 0};
        while (::poll(&ready, 1, 0) == 0 || !(ready.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            if (clock.hasExpired(10000))
                return false;
            QTest::qWait(1);
        }
        return true;
    }

    // Reads until the server ends the connection (or resets it), for at most
    // `timeoutMs`; `ended` tells whether it did.
    QByteArray readToEnd(int timeoutMs = 10000, bool *ended = nullptr)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                got.append(chunk, n);
                continue;
            }
            const bool over = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            if (over || clock.hasExpired(timeoutMs)) {
                if (ended)
                    *ended = over;
                return got;
            }
            QTest::qWait(1);
        }
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

struct Reply
{
    bool answered = false;
    int status = 0;
    QMap<QString, QString> headers;  // lower-cased names
    QByteArray body;
    QByteArray raw;
    bool ended = false;  // the server ended the connection (see readReply)
};

Reply parseReply(const QByteArray &raw)
{
    Reply reply;
    reply.raw = raw;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    reply.answered = true;
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.insert(QString::fromUtf8(line.left(colon)).toLower(), QString::fromUtf8(line.mid(colon + 2)));
    }
    reply.body = raw.mid(headEnd + 4);
    return reply;
}

// What `client` reads until the server ends the connection.
Reply readReply(Client &client)
{
    bool ended = false;
    Reply reply = parseReply(client.readToEnd(10000, &ended));
    reply.ended = ended;
    return reply;
}

// Whether `reply` is the whole answer to a connection past the server's caps.
bool isTurnedAway(const Reply &reply)
{
    return reply.ended && reply.status == 503 && reply.raw.startsWith("HTTP/1.1 503 Service Unavailable\r\n")
           && reply.headers.value("retry-after") == QLatin1String("1")
           && reply.headers.value("connection") == QLatin1String("close")
           && reply.body == R"({"error":"Service Unavailable"})"
           && reply.headers.value("content-length").toInt() == reply.body.size();
}

enum class Ending {
    keepOpen,   // wait for the server to end the connection
    halfClose,  // end the sending side after the last piece, and still read
};

// Sends the pieces with pauses between them, then reads until the server closes.
Reply exchange(quint16 port, const QList<QByteArray> &pieces, Ending ending = Ending::keepOpen,
               const char *from = "127.0.0.1")
{
    Client client(port, from);
    if (!client.isConnected())
        return {};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(30);
        client.send(pieces[i]);
    }
    if (ending == Ending::halfClose)
        client.shutdownSending();
    return parseReply(client.readToEnd());
}

QByteArray pairBody(const QString &code)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"code", code}, {"deviceName", "Test Phone"}})
                                .toJson(QJsonDocument::Compact);
    return "POST /api/pair HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class TestCompanionServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_library = m_tmp.filePath("library");
        QVERIFY(QDir().mkpath(m_library));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(QImageWriter(m_library + "/a.JPG", "jpeg").write(picture));
        QVERIFY(picture.save(m_library + "/b.png"));
        writeFile(m_library, "c.heic", "not really");
        QByteArray video(1000, '\0');
        for (int i = 0; i < 1000; ++i)
            video[i] = char(i % 251);
        writeFile(m_library, "a.mp4", video);

        m_db = *DatabaseService::open(m_library + "/.image-library.db");
        MediaItem a = makeItem("a"), b = makeItem("b"), c = makeItem("c");
        a.setId("A");
        a.setImagePath("a.JPG");
        a.setImageExtension("JPG");
        a.setVideoPath("a.mp4");
        a.hasVideo = true;
        a.setVideoSize((1LL << 53) + 1);  // as indexed; a double cannot hold it
        b.setId("B");
        b.hidden = true;
        c.setId("C");
        c.setImagePath("c.heic");
        c.setImageExtension("heic");
        // A video larger than the kernel's socket buffers (sparse: no disk used).
        QFile bigVideo(m_library + "/big.mp4");
        QVERIFY(bigVideo.open(QIODevice::WriteOnly) && bigVideo.resize(64 << 20));
        bigVideo.close();
        MediaItem big = makeItem("big", "2025-04-01T00:00:00Z");  // the newest
        big.setId("BIG");
        big.setVideoPath("big.mp4");
        big.hasVideo = true;
        big.setVideoSize(64 << 20);
        await(m_db->setMedia({a, b, c, big}));
        await(m_db->bulkUpdateTags({"A", "C"}, TagAction::add, {"summer trip"}));
        await(m_db->bulkUpdateTags({"B"}, TagAction::add, {"secret", "summer trip"}));
        await(m_db->bulkUpdateTags({"C"}, TagAction::add, {"before/after"}));
        await(m_db->connection().run([](SQLite::Database &d) {
            // A tag row whose item has no media row (foreign keys off for it).
            d.exec("PRAGMA foreign_keys = OFF");
            d.exec("INSERT INTO tags VALUES ('GHOST', 'ghost', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')");
            d.exec("PRAGMA foreign_keys = ON");
        }));
        m_thumbnails = std::make_shared<ThumbnailService>(m_library);

        m_port = freePort();
        m_server = std::make_unique<CompanionServer>(m_tmp.filePath("paired-devices.json"), nullptr, m_port);
        m_server->setAdvertising(false);  // announcing is tst_dnssd's, on loopback only
        m_server->configure(m_db, m_library, m_thumbnails);
        const QByteArray log = captureStdout([&] { m_server->start(); });
        QCOMPARE(log, "CompanionServer: listening on port " + QByteArray::number(m_port) + "\n");
        QVERIFY(m_server->isRunning());
        QCOMPARE(m_server->port(), int(m_port));
        QCOMPARE(m_server->activePairingCode().size(), 6);

        // Pair once for the protected routes.
        const QByteArray body = QJsonDocument(QJsonObject{{"code", m_server->activePairingCode()},
                                                          {"deviceName", "Test Phone"}})
                                    .toJson(QJsonDocument::Compact);
        const Reply paired = exchange(m_port, {"POST /api/pair?x=1 HTTP/1.1\r\nContent-Length: "
                                               + QByteArray::number(body.size()) + "\r\n\r\n" + body});
        QCOMPARE(paired.status, 200);
        m_token = QJsonDocument::fromJson(paired.body).object().value("token").toString();
        QVERIFY(!m_token.isEmpty());
        QVERIFY(m_server->activePairingCode().isEmpty());
    }

    void cleanup()
    {
        m_server->setIdleTimeout(CompanionServer::defaultIdleTimeout);
        m_server->setRequestTimeout(CompanionServer::defaultRequestTimeout);
        m_server->setConnectionLimits(CompanionServer::defaultMaxConnectionsPerPeer,
                                      CompanionServer::defaultMaxConnections);
    }

    void routes_data()
    {
        // "<method> <path>", the token added as a bearer header, unless the
        // request begins "noauth ", "lowerbearer ", "cookie " (the token in
        // the page's cookie), "oldcookie " (a token no longer paired) or
        // "cookie+wrongbearer " (the header rules when both are sent).
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");  // expected body, or "*" to skip
        QTest::addColumn<QString>("contentType");
        QTest::newRow("tags") << QByteArray("GET /api/tags") << 200
                              << QByteArray(R"([{"count":2,"coverId":"*","latestDate":"*","name":"summer trip"},)"
                                            R"({"count":1,"coverId":"C","latestDate":"*","name":"before\/after"},)"
                                            R"({"count":1,"coverId":"GHOST","latestDate":"2025-01-01T00:00:00Z","name":"ghost"}])")
                              << "application/json";
        QTest::newRow("tags, trailing slash") << QByteArray("GET /api/tags/") << 200 << QByteArray("*")
                                              << "application/json";
        QTest::newRow("tags, doubled slashes") << QByteArray("GET //api//tags") << 200 << QByteArray("*")
                                               << "application/json";
        QTest::newRow("slash in a tag name, percent-encoded") << QByteArray("GET /api/tags/before%2Fafter/media") << 200
                                                              << QByteArray(R"([{"fileDate":"2025-03-07T14:05:09Z",)"
                                                                            R"("filename":"c","hasVideo":false,"id":"C",)"
                                                                            R"("imageExtension":"heic","imageSize":1234,)"
                                                                            R"("videoSize":null}])")
                                                              << "application/json";
        QTest::newRow("hidden-only tag has empty media") << QByteArray("GET /api/tags/secret/media") << 200
                                                         << QByteArray("[]") << "application/json";
        QTest::newRow("invalid percent sequence used as written") << QByteArray("GET /api/tags/100%/media") << 200
                                                                  << QByteArray("[]") << "application/json";
        QTest::newRow("no token") << QByteArray("noauth GET /api/tags") << 401
                                  << QByteArray(R"({"error":"Unauthorized"})") << "application/json";
        QTest::newRow("lower-case bearer") << QByteArray("lowerbearer GET /api/tags") << 401 << QByteArray("*")
                                           << "application/json";
        QTest::newRow("pair by GET without token") << QByteArray("noauth GET /api/pair") << 401 << QByteArray("*")
                                                   << "application/json";
        QTest::newRow("pair by GET with token") << QByteArray("GET /api/pair") << 404
                                                << QByteArray(R"({"error":"Not Found"})") << "application/json";
        QTest::newRow("unknown route") << QByteArray("GET /api/nothing") << 404 << QByteArray("*")
                                       << "application/json";
        QTest::newRow("wrong method") << QByteArray("DELETE /api/tags") << 404 << QByteArray("*")
                                      << "application/json";
        QTest::newRow("image") << QByteArray("GET /media/A/image") << 200 << QByteArray("*") << "image/jpeg";
        QTest::newRow("hidden item's image") << QByteArray("GET /media/B/image") << 200 << QByteArray("*")
                                             << "image/png";
        QTest::newRow("unknown extension") << QByteArray("GET /media/C/image") << 200 << QByteArray("not really")
                                           << "application/octet-stream";
        QTest::newRow("unknown id") << QByteArray("GET /media/NOPE/image") << 404 << QByteArray("*")
                                    << "application/json";
        QTest::newRow("no video") << QByteArray("GET /media/C/video") << 404 << QByteArray("*") << "application/json";
        QTest::newRow("thumbnail") << QByteArray("GET /media/B/thumbnail") << 200 << QByteArray("*") << "image/jpeg";
        QTest::newRow("thumbnail impossible") << QByteArray("GET /media/C/thumbnail") << 404 << QByteArray("*")
                                              << "application/json";
        QTest::newRow("all media") << QByteArray("GET /api/media") << 200 << QByteArray("*") << "application/json";
        // The web page and its files need no token; nothing else is one of them.
        QTest::newRow("page") << QByteArray("noauth GET /") << 200 << QByteArray("*") << "text/html; charset=utf-8";
        QTest::newRow("page, query") << QByteArray("noauth GET /?from=qr") << 200 << QByteArray("*")
                                     << "text/html; charset=utf-8";
        QTest::newRow("page script") << QByteArray("noauth GET /app/app.js") << 200 << QByteArray("*")
                                     << "text/javascript; charset=utf-8";
        QTest::newRow("page style") << QByteArray("noauth GET /app/app.css") << 200 << QByteArray("*")
                                    << "text/css; charset=utf-8";
        QTest::newRow("page file unknown") << QByteArray("noauth GET /app/nothing.js") << 404 << QByteArray("*")
                                           << "application/json";
        QTest::newRow("page file hidden name") << QByteArray("noauth GET /app/.app.js") << 404 << QByteArray("*")
                                               << "application/json";
        QTest::newRow("page file climbing out") << QByteArray("noauth GET /app/..%2F..%2Fetc%2Fpasswd") << 404
                                                << QByteArray("*") << "application/json";
        QTest::newRow("page folder deeper") << QByteArray("noauth GET /app/x/app.js") << 401 << QByteArray("*")
                                            << "application/json";
        QTest::newRow("page by POST") << QByteArray("noauth POST /") << 401 << QByteArray("*") << "application/json";
        QTest::newRow("all media without a token") << QByteArray("noauth GET /api/media") << 401 << QByteArray("*")
                                                   << "application/json";
        // The web page's cookie stands for the bearer header.
        QTest::newRow("cookie: tags") << QByteArray("cookie GET /api/tags") << 200 << QByteArray("*")
                                      << "application/json";
        QTest::newRow("cookie: thumbnail") << QByteArray("cookie GET /media/A/thumbnail") << 200 << QByteArray("*")
                                           << "image/jpeg";
        QTest::newRow("cookie: video") << QByteArray("cookie GET /media/A/video") << 200 << QByteArray("*")
                                       << "video/mp4";
        QTest::newRow("cookie no longer paired") << QByteArray("oldcookie GET /api/tags") << 401
                                                 << QByteArray(R"({"error":"Unauthorized"})") << "application/json";
        QTest::newRow("cookie beside a wrong bearer") << QByteArray("cookie+wrongbearer GET /api/tags") << 401
                                                      << QByteArray("*") << "application/json";
        QTest::newRow("cookie does not pair by GET") << QByteArray("cookie GET /app/pair") << 404 << QByteArray("*")
                                                     << "application/json";
    }

    void routes()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QByteArray auth = "Authorization: Bearer " + m_token.toUtf8() + "\r\n";
        if (request.startsWith("noauth ")) {
            request = request.mid(7);
            auth.clear();
        } else if (request.startsWith("lowerbearer ")) {
            request = request.mid(12);
            auth = "Authorization: bearer " + m_token.toUtf8() + "\r\n";
        } else if (request.startsWith("cookie ")) {
            request = request.mid(7);
            auth = "Cookie: theme=dark; lumivane_token=" + m_token.toUtf8() + "\r\n";
        } else if (request.startsWith("oldcookie ")) {
            request = request.mid(10);
            auth = "Cookie: lumivane_token=2F0E1C5A-0000-4000-8000-000000000000\r\n";
        } else if (request.startsWith("cookie+wrongbearer ")) {
            request = request.mid(19);
            auth = "Authorization: Bearer NOT-A-TOKEN\r\nCookie: lumivane_token=" + m_token.toUtf8() + "\r\n";
        }
        const Reply reply = exchange(m_port, {request + " HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n"});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.headers.value("content-type"), contentType);
        QCOMPARE(reply.headers.value("connection"), QStringLiteral("close"));
        QCOMPARE(reply.headers.value("content-length").toInt(), reply.body.size());
        // Whatever the answer, a browser may run and load only the server's own files from it.
        QCOMPARE(reply.headers.value("content-security-policy"), QStringLiteral("default-src 'self'"));
        QCOMPARE(reply.headers.value("x-content-type-options"), QStringLiteral("nosniff"));
        QCOMPARE(reply.headers.value("referrer-policy"), QStringLiteral("no-referrer"));
        // A cookie that no longer pairs is dropped by the browser; nothing else sets one.
        QCOMPARE(reply.headers.value("set-cookie"),
                 QTest::currentDataTag() == QLatin1String("cookie no longer paired")
                     ? QStringLiteral("lumivane_token=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0")
                     : QString());
        if (body.contains('*') && body.size() > 1) {
            QRegularExpression pattern("^" + QRegularExpression::escape(QString::fromUtf8(body)).replace("\\*", "[^\"]*") + "$");
            QVERIFY2(pattern.match(QString::fromUtf8(reply.body)).hasMatch(), reply.body.constData());
        } else if (body != "*") {
            QCOMPARE(reply.body, body);
        }
    }

    void tagMediaListing()
    {
        const Reply reply = exchange(m_port, {"GET /api/tags/summer%20trip/media HTTP/1.1\r\nAuthorization: Bearer "
                                              + m_token.toUtf8() + "\r\n\r\n"});
        QCOMPARE(reply.status, 200);
        const QJsonArray items = QJsonDocument::fromJson(reply.body).array();
        QCOMPARE(items.size(), 2);  // b is hidden
        QSet<QString> ids;
        for (const QJsonValue &v : items)
            ids.insert(v.toObject().value("id").toString());
        QCOMPARE(ids, QSet<QString>({"A", "C"}));
        // Sorted keys, null for a missing video size, sizes as integers however large.
        QVERIFY(reply.body.contains(R"("videoSize":null)"));
        QVERIFY(reply.body.contains(R"({"fileDate":"2025-03-07T14:05:09Z","filename":)"));
        QVERIFY2(reply.body.contains(R"("imageSize":1234,)"), reply.body.constData());
        QVERIFY2(reply.body.contains(R"("videoSize":9007199254740993})"), reply.body.constData());
    }

    // "All": every item that is not hidden, newest first, then by name, with
    // the fields of a tag's listing.
    void allMediaListing()
    {
        const Reply reply = exchange(m_port, {"GET /api/media HTTP/1.1\r\nAuthorization: Bearer "
                                              + m_token.toUtf8() + "\r\n\r\n"});
        QCOMPARE(reply.status, 200);
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(reply.body).array())
            ids << v.toObject().value("id").toString();
        QCOMPARE(ids, QStringList({"BIG", "A", "C"}));
        QVERIFY2(reply.body.contains(R"({"fileDate":"2025-03-07T14:05:09Z","filename":"a","hasVideo":true,"id":"A",)"
                                     R"("imageExtension":"JPG","imageSize":1234,"videoSize":9007199254740993})"),
                 reply.body.constData());
    }

    // The page pairs as the phone app does, but the token goes into a cookie
    // the page's script cannot read, and nowhere else; unpairing ends it.
    void pairingThroughThePage()
    {
        const auto pagePairing = [&](const QString &code) {
            const QByteArray body = QJsonDocument(QJsonObject{{"code", code}, {"deviceName", "Chrome on Android"}})
                                        .toJson(QJsonDocument::Compact);
            return exchange(m_port, {"POST /app/pair HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                                     + QByteArray::number(body.size()) + "\r\n\r\n" + body});
        };
        m_server->generateNewPairingCode();
        const QString code = m_server->activePairingCode();
        const QString wrong = code == "000000" ? "000001" : "000000";
        const Reply refused = pagePairing(wrong);
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.body, R"({"error":"Invalid or expired pairing code"})");
        QVERIFY(!refused.headers.contains("set-cookie"));

        const Reply paired = pagePairing(code);
        QCOMPARE(paired.status, 200);
        QCOMPARE(paired.body, R"({"paired":true})");
        const QString cookie = paired.headers.value("set-cookie");
        static const QRegularExpression form(
            "^lumivane_token=([0-9A-F-]{36}); Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000$");
        const QRegularExpressionMatch match = form.match(cookie);
        QVERIFY2(match.hasMatch(), qPrintable(cookie));
        const QString token = match.captured(1);
        QCOMPARE(m_server->pairedDevices().last().toMap().value("name").toString(), QStringLiteral("Chrome on Android"));
        QCOMPARE(m_server->pairedDevices().last().toMap().value("id").toString(), token);
        QVERIFY(m_server->activePairingCode().isEmpty());  // used up, as by the app

        const QByteArray withCookie = "GET /api/media HTTP/1.1\r\nCookie: lumivane_token=" + token.toUtf8() + "\r\n\r\n";
        QCOMPARE(exchange(m_port, {withCookie}).status, 200);
        m_server->unpairDevice(token);
        const Reply ended = exchange(m_port, {withCookie});
        QCOMPARE(ended.status, 401);
        QVERIFY(ended.headers.value("set-cookie").endsWith("Max-Age=0"));
    }

    // Pictures carry a validator from their item; asked again with it, the
    // answer is 304 with no body. A stale or foreign one gets the picture.
    void picturesAnswerNotModified_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("thumbnail") << QByteArray("/media/A/thumbnail");
        QTest::newRow("image") << QByteArray("/media/A/image");
        QTest::newRow("page") << QByteArray("/");
        QTest::newRow("page script") << QByteArray("/app/app.js");
    }
    void picturesAnswerNotModified()
    {
        QFETCH(QByteArray, path);
        const QByteArray head = "GET " + path + " HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8() + "\r\n";
        const Reply first = exchange(m_port, {head + "\r\n"});
        QCOMPARE(first.status, 200);
        const QByteArray etag = first.headers.value("etag").toUtf8();
        QVERIFY2(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 10, etag.constData());
        QVERIFY(!first.body.isEmpty());

        for (const QByteArray &sent : {etag, "W/" + etag, "\"other\", " + etag}) {
            const Reply again = exchange(m_port, {head + "If-None-Match: " + sent + "\r\n\r\n"});
            QCOMPARE(again.status, 304);
            QVERIFY(again.body.isEmpty());
            QCOMPARE(again.headers.value("etag").toUtf8(), etag);
        }
        const Reply stale = exchange(m_port, {head + "If-None-Match: \"0123456789\"\r\n\r\n"});
        QCOMPARE(stale.status, 200);
        QCOMPARE(stale.body, first.body);
        // The other picture of the same item has a validator of its own.
        const QByteArray other = path.endsWith("image") ? "/media/A/thumbnail" : "/media/A/image";
        const Reply sibling = exchange(m_port, {"GET " + other + " HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8()
                                                + "\r\nIf-None-Match: " + etag + "\r\n\r\n"});
        QCOMPARE(sibling.status, 200);
    }

    void videoRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentRange");
        QTest::addColumn<int>("first");  // first byte offset
        QTest::addColumn<int>("length");
        QTest::newRow("whole") << QByteArray() << 200 << QString() << 0 << 1000;
        QTest::newRow("open end") << QByteArray("bytes=0-") << 206 << "bytes 0-999/1000" << 0 << 1000;
        QTest::newRow("middle") << QByteArray("bytes=100-199") << 206 << "bytes 100-199/1000" << 100 << 100;
        QTest::newRow("past the end") << QByteArray("bytes=900-5000") << 206 << "bytes 900-999/1000" << 900 << 100;
        QTest::newRow("suffix form is no range") << QByteArray("bytes=-500") << 200 << QString() << 0 << 1000;
        QTest::newRow("start past the end") << QByteArray("bytes=1000-") << 416 << "bytes */1000" << 0 << 0;
        QTest::newRow("end before start") << QByteArray("bytes=5--3") << 416 << "bytes */1000" << 0 << 0;
    }

    void videoRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QString, contentRange);
        QFETCH(int, first);
        QFETCH(int, length);
        QByteArray request = "GET /media/A/video HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8() + "\r\n";
        if (!range.isEmpty())
            request += "Range: " + range + "\r\n";
        const Reply reply = exchange(m_port, {request + "\r\n"});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.headers.value("content-range"), contentRange);
        QCOMPARE(reply.body.size(), length);
        for (int i = 0; i < length; ++i)
            QCOMPARE(uchar(reply.body[i]), uchar((first + i) % 251));
        if (status != 416) {
            QCOMPARE(reply.headers.value("accept-ranges"), QStringLiteral("bytes"));
            QCOMPARE(reply.headers.value("content-type"), QStringLiteral("video/mp4"));
        }
    }

    void cameraNamesServedAsIndexed()
    {
        // A camera's "IMG_0001.JPG" with "IMG_0001.MP4", indexed by a real
        // scan: every route finds the files under their names on disk.
        QTemporaryDir folder;
        QImage picture(80, 60, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(QImageWriter(folder.filePath("IMG_0001.JPG"), "jpeg").write(picture));
        setAge(folder.filePath("IMG_0001.JPG"), 60);
        writeFile(folder.path(), "IMG_0001.MP4", QByteArray(300, 'v'));
        auto db = *DatabaseService::open(folder.filePath(DatabaseService::fileName));
        QVERIFY(awaitResult(std::make_shared<ScannerService>(folder.path(), db)->scan()));
        const QList<MediaItem> items = await(db->getAllMedia());
        QCOMPARE(items.size(), 1);
        m_server->configure(db, folder.path(), std::make_shared<ThumbnailService>(folder.path()));

        const QByteArray auth = "Authorization: Bearer " + m_token.toUtf8() + "\r\n\r\n";
        const QByteArray media = "GET /media/" + items[0].id().toUtf8() + '/';
        const Reply thumbnail = exchange(m_port, {media + "thumbnail HTTP/1.1\r\n" + auth});
        const Reply image = exchange(m_port, {media + "image HTTP/1.1\r\n" + auth});
        const Reply video = exchange(m_port, {media + "video HTTP/1.1\r\n" + auth});
        m_server->configure(m_db, m_library, m_thumbnails);

        QCOMPARE(thumbnail.status, 200);
        QCOMPARE(QImage::fromData(thumbnail.body, "jpeg").size(), QSize(80, 60));
        QCOMPARE(image.status, 200);
        QCOMPARE(image.headers.value("content-type"), QStringLiteral("image/jpeg"));
        QCOMPARE(QImage::fromData(image.body).size(), QSize(80, 60));
        QCOMPARE(video.status, 200);
        QCOMPARE(video.body, QByteArray(300, 'v'));
    }

    void pairingAnswers()
    {
        const auto pair = [&](const QByteArray &body) {
            return exchange(m_port, {"POST /api/pair HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size())
                                     + "\r\n\r\n" + body});
        };
        QCOMPARE(pair(R"({"code":123456,"deviceName":"x"})").body, QByteArray(R"({"error":"Missing code or deviceName"})"));
        QCOMPARE(pair("not json").status, 400);
        QCOMPARE(pair(R"({"code":"000000","deviceName":"x"})").status, 403);
        m_server->generateNewPairingCode();
        const Reply ok = pair("{\"code\":\"" + m_server->activePairingCode().toUtf8() + "\",\"deviceName\":\"y\"}");
        QCOMPARE(ok.status, 200);
        const QByteArray tokenStart = "{\"token\":\"";
        QVERIFY(ok.body.startsWith(tokenStart));
    }

    void framing()
    {
        const QByteArray auth = "Authorization: Bearer " + m_token.toUtf8() + "\r\n";
        // Split across writes, once inside the blank line.
        Reply split = exchange(m_port, {"GET /api/ta", "gs HTTP/1.1\r\n" + auth + "\r", "\n\r\n"});
        QCOMPARE(split.status, 200);

        // A peer that says nothing: no answer and no log line.
        const QByteArray silent = captureStdout([&] { QVERIFY(!exchange(m_port, {}, Ending::halfClose).answered); });
        QCOMPARE(silent, QByteArray());

        // Not UTF-8: a logged parse error and a 400.
        Reply bad;
        const QByteArray log = captureStdout([&] { bad = exchange(m_port, {"GET /\xff HTTP/1.1\r\n\r\n"}); });
        QCOMPARE(log, QByteArray("CompanionServer: parse error: invalidData\n"));
        QCOMPARE(bad.status, 400);
        QCOMPARE(bad.body, QByteArray(R"({"error":"Bad Request"})"));
    }

    // A client may end its sending side once its request is out (shutdown(2),
    // "nc -N") and still read the answer; only a request left incomplete
    // goes unanswered.
    void halfClosingClients_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");  // 0: no answer
        QTest::addColumn<QByteArray>("body");  // "*": any
        const QByteArray auth = "Authorization: Bearer " + m_token.toUtf8() + "\r\n";
        QTest::newRow("body from memory") << "GET /api/tags HTTP/1.1\r\n" + auth + "\r\n" << 200 << QByteArray("*");
        QByteArray video(1000, '\0');
        for (int i = 0; i < 1000; ++i)
            video[i] = char(i % 251);
        QTest::newRow("body from a file") << "GET /media/A/video HTTP/1.1\r\n" + auth + "\r\n" << 200 << video;
        QTest::newRow("request with a body") << QByteArray("POST /api/pair HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
                                             << 400 << QByteArray(R"({"error":"Missing code or deviceName"})");
        QTest::newRow("head incomplete") << QByteArray("GET /api/tags HTTP/1.1\r\n") << 0 << QByteArray();
        QTest::newRow("body incomplete") << "POST /api/pair HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + QByteArray(20, 'x')
                                         << 0 << QByteArray();
    }

    void halfClosingClients()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Client client(m_port);
        QVERIFY(client.send(request));
        client.shutdownSending();
        bool ended = false;
        const Reply reply = parseReply(client.readToEnd(10000, &ended));
        QVERIFY(ended);  // and the server ends the connection either way
        QCOMPARE(reply.status, status);
        if (body != "*")
            QCOMPARE(reply.body, body);
    }

    // A refusal comes while the client may still be sending what is refused;
    // it must reach a client that sends everything before it reads. Closing
    // with its input unread would make the server's kernel reset the
    // connection: the client's next send fails (curl gives up there with
    // "Connection reset by peer"), and on many systems the reset also
    // discards an answer that waits unread.
    void refusalsReachAClientStillSending_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("capped");  // another connection from the address takes its only place
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("head too large") << QByteArray("GET /api/tags HTTP/1.1\r\nX-Pad: ") << false << 431
                                        << QByteArray("Request Header Fields Too Large");
        QTest::newRow("body too large") << QByteArray("POST /api/pair HTTP/1.1\r\nContent-Length: 70000\r\n\r\n")
                                        << false << 413 << QByteArray("Payload Too Large");
        QTest::newRow("past the connection caps")
            << QByteArray("POST /api/pair HTTP/1.1\r\nContent-Length: 20480\r\n\r\n") << true << 503
            << QByteArray("Service Unavailable");
    }

    void refusalsReachAClientStillSending()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, capped);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        std::optional<Client> holder;
        if (capped) {
            m_server->setConnectionLimits(1, CompanionServer::defaultMaxConnections);
            holder.emplace(m_port);
            QTRY_COMPARE(m_server->connectionCount(), 1);
        }
        Client client(m_port);
        QVERIFY(client.send(head));
        for (int kib = 0; kib < 20; ++kib) {  // 20 KiB more, without stopping
            QVERIFY2(client.send(QByteArray(1024, 'a')), "the server reset the connection");
            QTest::qWait(2);
        }
        const Reply reply = readReply(client);
        QVERIFY(reply.ended);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, R"({"error":")" + error + R"("})");
        QCOMPARE(reply.headers.value("content-length").toInt(), reply.body.size());
    }

    void idleConnectionIsClosed()
    {
        m_server->setIdleTimeout(std::chrono::milliseconds(200));
        Client client(m_port);
        QVERIFY(client.send("GET /api/tags HTTP/1.1\r\n"));  // and then nothing more
        bool ended = false;
        QVERIFY(client.readToEnd(3000, &ended).isEmpty());  // closed without an answer
        QVERIFY(ended);
    }

    // Every byte keeps a connection from being idle, but the whole request
    // must still arrive within the request timeout of the connection's start.
    void tricklingRequestsRunOutOfTime_data()
    {
        QTest::addColumn<QByteArray>("atOnce");
        QTest::addColumn<QByteArray>("trickled");  // a byte every 20 ms
        QTest::newRow("head") << QByteArray("GET /api/tags HTTP/1.1\r\n") << "X-Pad: " + QByteArray(200, 'a');
        QTest::newRow("body") << QByteArray("POST /api/pair HTTP/1.1\r\nContent-Length: 200\r\n\r\n")
                              << QByteArray(200, 'a');
    }

    void tricklingRequestsRunOutOfTime()
    {
        QFETCH(QByteArray, atOnce);
        QFETCH(QByteArray, trickled);
        m_server->setRequestTimeout(std::chrono::milliseconds(300));
        Client client(m_port);
        QVERIFY(client.send(atOnce));
        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        QByteArray answer;
        for (qsizetype i = 0; i < trickled.size() && !ended; ++i) {
            client.offer(trickled.mid(i, 1));
            answer += client.readToEnd(20, &ended);
        }
        QVERIFY2(ended, "the server still waits for the rest");
        QVERIFY(answer.isEmpty());
        QVERIFY(clock.elapsed() < trickled.size() * 20);  // well before the request could have completed
    }

    // A peer that asks for a large file, never reads it, and keeps sending:
    // the server reads nothing past the request and holds no more than a
    // chunk of the answer, so the peer's bytes fill only the kernel's
    // buffers and then wait; all is given back when the peer goes.
    void heldBytesStayBounded()
    {
        QTRY_COMPARE(m_server->connectionCount(), 0);  // earlier tests' connections have ended
        Client client(m_port);
        QVERIFY(client.send("GET /media/BIG/video HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8() + "\r\n\r\n"));
        const QByteArray junk(64 * 1024, 'j');
        qint64 pushed = 0, held = 0;
        QElapsedTimer stalled;
        stalled.start();
        while (pushed < (512 << 20) && !stalled.hasExpired(500)) {
            const qint64 sent = client.offer(junk);
            QVERIFY(sent >= 0);
            if (sent > 0)
                stalled.restart();
            pushed += sent;
            QTest::qWait(sent > 0 ? 0 : 1);  // the server's turn
            held = std::max(held, m_server->bufferedBytes());
        }
        QVERIFY2(pushed < (128 << 20), qPrintable(QStringLiteral("the peer pushed %1 MiB").arg(pushed >> 20)));
        QVERIFY2(held <= 256 * 1024, qPrintable(QStringLiteral("the server held %1 bytes").arg(held)));
        QCOMPARE(m_server->connectionCount(), 1);

        client.close();  // with the answer unread: the server's next send fails
        QTRY_COMPARE(m_server->connectionCount(), 0);
        QCOMPARE(m_server->bufferedBytes(), 0);
    }

    // A client that half-closes, then goes away in the middle of a long
    // answer: the server's next write fails with EPIPE, as the peer ended
    // first, and that must end the connection, not the process (SIGPIPE).
    void clientLeavingMidAnswer()
    {
        Client client(m_port);
        QVERIFY(client.send("GET /media/BIG/video HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8() + "\r\n\r\n"));
        client.shutdownSending();
        QTest::qWait(50);
        QVERIFY(client.readToEnd(0).startsWith("HTTP/1.1 200 OK\r\n"));  // what has come so far
        client.close();  // with the rest unread: a reset
        QTRY_COMPARE(m_server->connectionCount(), 0);
    }

    // A connection counts towards the caps only until its answer is sent: a
    // client that reads its answer late, or reads it and keeps its end open,
    // leaves the server lingering on the connection but takes none of its
    // address's places. Many more rounds than the caps, one after the other.
    void answeredConnectionsStopCounting_data()
    {
        QTest::addColumn<bool>("readLate");
        QTest::newRow("answer read at once, connection kept") << false;
        QTest::newRow("answer read only after the last round") << true;
    }

    void answeredConnectionsStopCounting()
    {
        QFETCH(bool, readLate);
        m_server->setConnectionLimits(2, 3);
        const QByteArray request = "GET /api/tags HTTP/1.1\r\nAuthorization: Bearer " + m_token.toUtf8() + "\r\n\r\n";
        constexpr int rounds = 10;
        std::vector<std::unique_ptr<Client>> clients;
        QList<Reply> replies;
        const QByteArray log = captureStdout([&] {
            for (int round = 0; round < rounds; ++round) {
                Client &client = *clients.emplace_back(std::make_unique<Client>(m_port));
                QVERIFY(client.send(request));
                if (readLate)
                    QVERIFY(client.waitForEnd());  // answered: the server only lingers now
                else
                    replies.append(readReply(client));
            }
            if (readLate)
                for (const auto &client : clients)
                    replies.append(readReply(*client));
        });
        QCOMPARE(log, QByteArray());  // no refusal
        QCOMPARE(replies.size(), rounds);
        for (const Reply &reply : replies) {
            QVERIFY(reply.ended);
            QCOMPARE(reply.status, 200);
        }
    }

    // One address cannot take every connection: past its own cap, or the cap
    // for all, a new connection hears 503 with "Retry-After: 1" and then the
    // end (no reset), whether it sent its request before the server turned
    // to it or nothing at all; the refusal is logged once. A refused
    // connection takes no place itself. (A server of its own: the refusal
    // log line comes at most once a minute.)
    void connectionCaps()
    {
        const quint16 port = freePort();
        CompanionServer server(m_tmp.filePath("caps-devices.json"), nullptr, port);
        server.setAdvertising(false);
        captureStdout([&] { server.start(); });
        server.setConnectionLimits(2, 3);
        const QByteArray request = "GET /api/tags HTTP/1.1\r\n\r\n";
        const QByteArray log = captureStdout([&] {
            Client first(port), second(port);
            QTRY_COMPARE(server.connectionCount(), 2);
            Client third(port);
            QVERIFY(third.send(request));  // all of it, before the server accepts
            Reply reply = readReply(third);
            QVERIFY2(isTurnedAway(reply), reply.raw.constData());
            Client other(port, "127.0.0.2");
            QTRY_COMPARE(server.connectionCount(), 3);  // another address still gets in
            Client fourth(port, "127.0.0.5");
            reply = readReply(fourth);
            QVERIFY2(isTurnedAway(reply), reply.raw.constData());  // but not past the cap for all
            first.close();
            QTRY_COMPARE(server.connectionCount(), 2);
            QCOMPARE(exchange(port, {request}).status, 401);  // its place is free again
        });
        QCOMPARE(log.count('\n'), 1);
        QVERIFY2(log.startsWith("CompanionServer: refused a connection from 127.0.0.1 (2 open from it, 2 in all; "),
                 log.constData());
    }

    // Refused connections are bounded too: at most as many finish at once as
    // the cap for all; past that a new one is closed as soon as it is
    // accepted.
    void refusalsAreBounded()
    {
        QTRY_COMPARE(m_server->closingCount(), 0);  // earlier tests' connections have ended
        m_server->setConnectionLimits(1, 2);
        Client holder(m_port);
        QTRY_COMPARE(m_server->connectionCount(), 1);
        // All connected before the server's next turn, which accepts them in one go.
        std::vector<std::unique_ptr<Client>> refused;
        for (int i = 0; i < 5; ++i)
            refused.push_back(std::make_unique<Client>(m_port));
        int turnedAway = 0, closed = 0;
        captureStdout([&] {
            for (const auto &client : refused) {
                const Reply reply = readReply(*client);
                turnedAway += isTurnedAway(reply);
                closed += reply.ended && reply.raw.isEmpty();
            }
        });
        QCOMPARE(turnedAway, 2);
        QCOMPARE(closed, 3);
    }

    // Wrong codes count per address: a guesser locks out only itself.
    void pairingLockIsPerAddress()
    {
        m_server->generateNewPairingCode();
        const QString code = m_server->activePairingCode();
        const QString wrong = code == "000000" ? "000001" : "000000";
        for (int i = 0; i < PairingManager::maxWrongCodesPerPeer; ++i)
            QCOMPARE(exchange(m_port, {pairBody(wrong)}, Ending::keepOpen, "127.0.0.3").status, 403);
        QCOMPARE(exchange(m_port, {pairBody(code)}, Ending::keepOpen, "127.0.0.3").status, 403);
        QCOMPARE(m_server->activePairingCode(), code);
        QCOMPARE(exchange(m_port, {pairBody(code)}, Ending::keepOpen, "127.0.0.4").status, 200);
    }

    // Enough wrong codes from enough addresses end the code, and the settings
    // stop showing it.
    void discardedCodeIsNoLongerShown()
    {
        m_server->generateNewPairingCode();
        const QString code = m_server->activePairingCode();
        const QString wrong = code == "000000" ? "000001" : "000000";
        QSignalSpy changed(m_server.get(), &CompanionServer::activePairingCodeChanged);
        const int addresses = PairingManager::maxWrongCodes / PairingManager::maxWrongCodesPerPeer;
        const QByteArray log = captureStdout([&] {
            for (int peer = 0; peer < addresses; ++peer) {
                const QByteArray from = "127.0.0." + QByteArray::number(10 + peer);
                for (int i = 0; i < PairingManager::maxWrongCodesPerPeer; ++i)
                    QCOMPARE(exchange(m_port, {pairBody(wrong)}, Ending::keepOpen, from.constData()).status, 403);
            }
        });
        QCOMPARE(log, QByteArray("CompanionServer: too many wrong pairing codes; the code is discarded\n"));
        QCOMPARE(m_server->activePairingCode(), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(exchange(m_port, {pairBody(code)}, Ending::keepOpen, "127.0.0.99").status, 403);
    }

    void realClients()
    {
        const QString curl = QStandardPaths::findExecutable("curl");
        if (curl.isEmpty())
            QSKIP("curl is not installed");
        QProcess process;
        process.start(curl, {"-s", "-H", "Authorization: Bearer " + m_token, "-r", "100-199",
                             QStringLiteral("http://127.0.0.1:%1/media/A/video").arg(m_port)});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 10000);  // the server runs on this thread
        const QByteArray got = process.readAllStandardOutput();
        QCOMPARE(got.size(), 100);
        QCOMPARE(uchar(got[0]), uchar(100 % 251));
    }

    void ffprobeReadsTheVideoRoute()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("ffmpeg is not installed");
        // A real one-second video in place of the test bytes.
        QProcess make;
        make.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10",
                            "-pix_fmt", "yuv420p", "-f", "mp4", m_library + "/real.mp4"});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        MediaItem real = makeItem("real");
        real.setId("REAL");
        real.setVideoPath("real.mp4");
        real.hasVideo = true;
        real.setVideoSize(QFileInfo(m_library + "/real.mp4").size());
        QList<MediaItem> all = await(m_db->getAllMedia());
        all.append(real);
        await(m_db->setMedia(all));

        QProcess probe;
        probe.start(ffprobe, {"-v", "error", "-headers", "Authorization: Bearer " + m_token + "\r\n", "-show_entries",
                              "format=duration", "-of", "csv=p=0",
                              QStringLiteral("http://127.0.0.1:%1/media/REAL/video").arg(m_port)});
        QVERIFY(probe.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 30000);  // the server runs on this thread
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(qAbs(probe.readAllStandardOutput().trimmed().toDouble() - 1.0) < 0.2,
                 probe.readAllStandardError().constData());
    }

    void unconfiguredServer()
    {
        const quint16 port = freePort();
        CompanionServer bare(std::nullopt, nullptr, port);
        bare.setAdvertising(false);
        captureStdout([&] { bare.start(); });
        const auto token = bare.pairingManager().validateCode(bare.activePairingCode(), "phone", "127.0.0.1");
        QVERIFY(token);
        const QByteArray auth = "Authorization: Bearer " + token->toUtf8() + "\r\n\r\n";
        QCOMPARE(exchange(port, {"GET /api/tags HTTP/1.1\r\n" + auth}).body,
                 QByteArray(R"({"error":"Database not configured"})"));
        QCOMPARE(exchange(port, {"GET /media/A/image HTTP/1.1\r\n" + auth}).body,
                 QByteArray(R"({"error":"Services not configured"})"));
    }

    void servesWithoutDnsSd()
    {
        // Only where no Avahi daemon answers: a test must not announce anything
        // on a real network.
        if (QProcess::execute("avahi-browse", {"-a", "-t", "-p", "-k"}) == 0)
            QSKIP("an Avahi daemon is running");
        const quint16 port = freePort();
        CompanionServer server(std::nullopt, nullptr, port);
        const QByteArray log = captureStdout([&] { server.start(); });
        const QList<QByteArray> lines = log.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith("CompanionServer: DNS-SD unavailable: "), lines[1].constData());
        QVERIFY(server.isRunning());
        QCOMPARE(exchange(port, {"GET /api/tags HTTP/1.1\r\n\r\n"}).status, 401);  // still serving
    }

    // The page's address as a QR code: square, in the quiet zone white, and
    // the three finder squares where readers look for them.
    void pageAddressAsQrCode()
    {
        const QImage code = qrCodeImage("http://192.168.1.20:52735/");
        QVERIFY(!code.isNull());
        QCOMPARE(code.width(), code.height());
        const int modules = code.width() - 8;
        QVERIFY(modules >= 21 && (modules - 21) % 4 == 0);  // the sizes of QR versions
        const auto dark = [&](int x, int y) { return qGray(code.pixel(x + 4, y + 4)) < 128; };
        for (int i = 0; i < code.width(); ++i)
            QVERIFY(qGray(code.pixel(i, 0)) > 128 && qGray(code.pixel(0, i)) > 128);
        for (const QPoint corner : {QPoint(0, 0), QPoint(modules - 7, 0), QPoint(0, modules - 7)}) {
            for (int i = 0; i < 7; ++i) {  // the outer ring, dark
                QVERIFY(dark(corner.x() + i, corner.y()) && dark(corner.x() + i, corner.y() + 6));
                QVERIFY(dark(corner.x(), corner.y() + i) && dark(corner.x() + 6, corner.y() + i));
            }
            QVERIFY(!dark(corner.x() + 1, corner.y() + 1));  // the light ring
            QVERIFY(dark(corner.x() + 3, corner.y() + 3));   // the centre
        }
        QVERIFY(qrCodeImage(QString(5000, u'x')).isNull());  // more than a code holds
    }

    void startAndStop()
    {
        const quint16 port = freePort();
        CompanionServer server(std::nullopt, nullptr, port);
        server.setAdvertising(false);
        captureStdout([&] {
            server.start();
            server.start();  // one listener
        });
        QVERIFY(server.isRunning());
        const QString code = server.activePairingCode();
        server.stop();
        QVERIFY(!server.isRunning());
        QCOMPARE(server.port(), 0);
        QCOMPARE(server.activePairingCode(), code);  // kept
        QVERIFY(!exchange(port, {"GET / HTTP/1.1\r\n\r\n"}).answered);

        // The port already taken.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, port));
        const QByteArray log = captureStdout([&] { server.start(); });
        QVERIFY2(log.startsWith("CompanionServer: listener failed: "), log.constData());
        QVERIFY(!server.isRunning());
        QCOMPARE(server.port(), 0);
    }

    void startedForALibraryThatEnablesIt()
    {
        // Two libraries; the first enables the server in its settings.
        QTemporaryDir tmp;
        const QString one = tmp.filePath("one"), two = tmp.filePath("two");
        QVERIFY(QDir().mkpath(one) && QDir().mkpath(two));
        {
            auto db = *DatabaseService::open(one + "/.image-library.db");
            UserSettings enabled;
            enabled.companionServerEnabled = true;
            await(db->updateSettings(enabled));
        }
        {
            LibraryManager setup(tmp.filePath("support"));
            QVERIFY(setup.addLibrary("two", two));
            QVERIFY(setup.addLibrary("one", one));  // opened last
        }
        LumivaneOptions options;
        options.appSupportPath = tmp.filePath("support");
        options.companionPort = freePort();
        options.advertiseCompanion = false;
        options.bus = QDBusConnection(QString());  // the desktop's colour scheme plays no part here
        // The log is left to show: a server that does not start says why there.
        auto app = std::make_unique<LumivaneApp>(options);
        QTRY_VERIFY_WITH_TIMEOUT(app->companionServer.isRunning(), 15000);
        QCOMPARE(app->recentTags.libraryId(), app->libraryManager.activeLibrary()->id);

        // Switching to a library without the setting stops it.
        captureStdout([&] { app->libraryManager.activateLibrary(app->libraryManager.libraries().first()); });
        QTRY_VERIFY_WITH_TIMEOUT(!app->companionServer.isRunning(), 15000);
        QCOMPARE(app->libraryManager.activeLibrary()->name, QStringLiteral("two"));
        QCOMPARE(app->recentTags.libraryId(), app->libraryManager.activeLibrary()->id);
    }

private:
    QTemporaryDir m_tmp;
    QString m_library;
    std::shared_ptr<DatabaseService> m_db;
    std::shared_ptr<ThumbnailService> m_thumbnails;
    std::unique_ptr<CompanionServer> m_server;
    quint16 m_port = 0;
    QString m_token;
};

QTEST_GUILESS_MAIN(TestCompanionServer)
#include "tst_companionserver.moc"
