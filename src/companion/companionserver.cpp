#include "companion/companionserver.h"

#include "companion/serviceadvertiser.h"
#include "library/thumbnailservice.h"
#include "shared/log.h"
#include "store/databaseservice.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

// Compact JSON with the slashes in strings escaped as "\/". A slash can only
// stand inside a string in JSON, so escaping every one is exact.
QByteArray jsonBytes(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Compact).replace("/", "\\/");
}

HTTPResponse jsonResponse(int status, const QString &statusText, const QJsonDocument &document)
{
    HTTPResponse response;
    response.status = status;
    response.statusText = statusText;
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.body = jsonBytes(document);
    return response;
}

HTTPResponse errorResponse(int status, const QString &statusText, const QString &error)
{
    return jsonResponse(status, statusText, QJsonDocument(QJsonObject{{"error", error}}));
}

HTTPResponse notFound()
{
    return errorResponse(404, QStringLiteral("Not Found"), QStringLiteral("Not Found"));
}

HTTPResponse serverError(const QString &error)
{
    return errorResponse(500, QStringLiteral("Internal Server Error"), error);
}

// Percent-decoding of a path piece; nothing when a "%" is not followed by two
// hex digits or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &piece)
{
    const QByteArray in = piece.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || !isxdigit(uchar(in[i + 1])) || !isxdigit(uchar(in[i + 2])))
            return std::nullopt;
        out += char(QByteArray(in.constData() + i + 1, 2).toInt(nullptr, 16));
        i += 2;
    }
    if (!out.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(out);
}

QString imageContentType(const QString &extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (e == QLatin1String("jpg") || e == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (e == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (e == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("application/octet-stream");
}

QByteArray encodeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(ThumbnailService::jpegQuality);
    return writer.write(image) ? bytes : QByteArray();
}

HTTPResponse::FileRange fileRange(const QString &path, qint64 offset, qint64 length)
{
    HTTPResponse::FileRange range;
    range.path = path;
    range.offset = offset;
    range.length = length;
    return range;
}

QJsonArray tagListJson(const QList<TagInfo> &tags, const ItemTags &mediaTags, const QList<MediaItem> &media)
{
    QSet<QString> hidden;
    for (const MediaItem &item : media)
        if (item.hidden)
            hidden.insert(item.id());
    QList<QStringList> idsByNumber(mediaTags.names().size());
    mediaTags.forEach([&](const QString &id, ItemTags::Numbers numbers) {
        if (!hidden.contains(id))
            for (const quint32 number : numbers)
                idsByNumber[number].append(id);
    });
    QJsonArray out;
    for (const TagInfo &tag : tags) {
        const qsizetype number = mediaTags.numberOf(tag.name);
        const QStringList ids = number < 0 ? QStringList() : idsByNumber[number];
        if (ids.isEmpty())
            continue;  // every item carrying it is hidden
        out.append(QJsonObject{{"count", int(ids.size())},
                               {"coverId", ids.first()},
                               {"latestDate", tag.latestDate},
                               {"name", tag.name}});
    }
    return out;
}

QJsonObject itemJson(const MediaItem &item)
{
    return QJsonObject{{"fileDate", item.fileDate()},
                       {"filename", item.filename()},
                       {"hasVideo", item.hasVideo},
                       {"id", item.id()},
                       {"imageExtension", item.imageExtension()},
                       // Integers, exact at any size (a double is exact only up to 2^53).
                       {"imageSize", QJsonValue(item.imageSize)},
                       {"videoSize", item.videoSize() ? QJsonValue(*item.videoSize()) : QJsonValue()}};
}

QJsonArray tagMediaJson(const QString &tagName, const ItemTags &mediaTags, const QList<MediaItem> &media)
{
    const qsizetype number = mediaTags.numberOf(tagName);
    QJsonArray out;
    for (const MediaItem &item : media)
        if (!item.hidden && ItemTags::includes(mediaTags.numbersOf(item), number))
            out.append(itemJson(item));
    return out;
}

// Every item that is not hidden, newest first (then by name, so equal dates
// keep one order).
QJsonArray allMediaJson(QList<MediaItem> media)
{
    media.removeIf([](const MediaItem &item) { return item.hidden; });
    std::sort(media.begin(), media.end(), [](const MediaItem &a, const MediaItem &b) {
        const int date = a.compareFileDate(b);
        return date != 0 ? date > 0 : a.filename() < b.filename();
    });
    QJsonArray out;
    for (const MediaItem &item : media)
        out.append(itemJson(item));
    return out;
}

// The web page's files, compiled in. A name is one path piece of plain
// characters; anything else is not one of them.
constexpr auto webFolder = ":/companion/web/";

std::optional<QString> webFileType(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (!plain.match(name).hasMatch())
        return std::nullopt;
    const QString extension = QFileInfo(name).suffix().toLower();
    if (extension == QLatin1String("html"))
        return QStringLiteral("text/html; charset=utf-8");
    if (extension == QLatin1String("css"))
        return QStringLiteral("text/css; charset=utf-8");
    if (extension == QLatin1String("js"))
        return QStringLiteral("text/javascript; charset=utf-8");
    if (extension == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    return std::nullopt;
}

// A validator the browser sends back in "If-None-Match"; the answer is 304
// with no body when it still holds.
bool stillFresh(const QString &sent, const QString &etag)
{
    if (sent.isEmpty())
        return false;
    for (QString candidate : sent.split(u',')) {
        candidate = candidate.trimmed();
        if (candidate.startsWith(QLatin1String("W/")))
            candidate = candidate.mid(2);
        if (candidate == etag || candidate == QLatin1String("*"))
            return true;
    }
    return false;
}

// A strong validator for `bytes`: quoted, 20 hex digits of their SHA-1.
QString entityTag(const QByteArray &bytes)
{
    return u'"' + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(20)) + u'"';
}

// A page file compiled into the program, with its validator worked out once.
struct WebFile
{
    QByteArray bytes;
    QString etag;
};

const WebFile *webFileNamed(const QString &name)
{
    static const QHash<QString, WebFile> files = [] {
        QHash<QString, WebFile> read;
        QDirIterator it(QString::fromLatin1(webFolder), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                read.insert(it.fileName(), WebFile{bytes, entityTag(bytes)});
            }
        }
        return read;
    }();
    const auto found = files.constFind(name);
    return found == files.cend() ? nullptr : &*found;
}

HTTPResponse notModified(const QString &etag)
{
    HTTPResponse response;
    response.status = 304;
    response.statusText = QStringLiteral("Not Modified");
    response.headers.insert(QStringLiteral("ETag"), etag);
    response.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("private, no-cache"));
    return response;
}

// The device token from the "Cookie" header the page's pairing set, if any.
std::optional<QString> tokenCookie(const HTTPRequest &request)
{
    const QString cookies = request.headers.value(QStringLiteral("cookie"));
    for (const QString &pair : cookies.split(u';')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0 && pair.left(equals).trimmed() == CompanionServer::tokenCookieName)
            return pair.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// The peer's address as text, an IPv4 peer of the dual-stack listener as
// plain IPv4 ("127.0.0.1", not "::ffff:127.0.0.1"); empty when the peer is
// already gone.
QString peerAddress(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QString();
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    bool isIPv4 = false;
    const quint32 ipv4 = host.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : host.toString();
}

} // namespace

// A listener that hands over bare descriptors: each connection drives its
// socket itself (see CompanionConnection for why).
class CompanionListener : public QTcpServer
{
public:
    CompanionListener(std::function<void(qintptr)> accepted, QObject *parent)
        : QTcpServer(parent)
        , m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_accepted(descriptor); }

private:
    std::function<void(qintptr)> m_accepted;
};

// One accepted connection: one request, one answer, then the end. It works on
// the bare descriptor rather than a QTcpSocket because QTcpSocket closes the
// whole connection as soon as the peer ends its sending side, and a client
// that half-closes after its request must still hear the answer. It goes
// through these phases:
// - receiving: the request is read, bounded in size (the head within
//   maxHeadBytes, a declared body within maxBodyBytes), in time (all of it
//   within the request timeout of the connection's start) and in silence
//   (the idle timeout); nothing past the request is read;
// - answering, sending: nothing more is read, so a peer that keeps sending
//   only fills the kernel's buffers and is then held back by TCP itself. The
//   head and an in-memory body are written as the socket takes them, a file
//   body one chunk at a time, the next read only when the socket took the
//   last, so the connection holds no more than its head and in-memory body,
//   or one chunk, whatever the file's size or the peer's pace. Every write
//   is a send() with MSG_NOSIGNAL: a peer gone away fails the call instead
//   of raising SIGPIPE (which sendfile() would, and which ends the process);
// - lingering: after the last byte the sending side is shut down and input
//   read and dropped until the peer ends its side or lingerTime passes.
//   Closing a socket with unread input resets the connection, and a reset
//   can destroy an answer the peer has not read yet (a 431 to a client still
//   sending its head, say). A lingering connection no longer counts towards
//   the server's caps; when too many linger already, it closes at once.
// A connection over the server's caps is refused: it starts answering (a
// 503) without reading anything, then lingers like any other.
class CompanionConnection : public QObject
{
public:
    CompanionConnection(int descriptor, QString peer, CompanionServer *server)
        : QObject(server)
        , m_fd(descriptor)
        , m_peer(std::move(peer))
        , m_server(server)
        , m_readable(descriptor, QSocketNotifier::Read)
        , m_writable(descriptor, QSocketNotifier::Write)
    {
        m_writable.setEnabled(false);
        connect(&m_readable, &QSocketNotifier::activated, this, [this] {
            if (m_phase == Phase::lingering)
                drain();
            else
                receive();
        });
        connect(&m_writable, &QSocketNotifier::activated, this, [this] { writeMore(); });
        for (QTimer *timer : {&m_idle, &m_deadline}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] { close(); });  // as it stands, answered or not
        }
        m_idle.setInterval(server->idleTimeout());
        m_deadline.setInterval(server->requestTimeout());
        m_idle.start();
        m_deadline.start();
    }

    ~CompanionConnection() override { release(); }

    const QString &peer() const { return m_peer; }
    qint64 bufferedBytes() const { return m_input.size() + m_output.size(); }

    // An answer without routing: the request is refused as it stands, read
    // in part or not at all. The connection may be closed on return.
    void refuse(const HTTPResponse &response)
    {
        stopReceiving();
        send(response);
    }

private:
    enum class Phase { receiving, answering, sending, lingering, closed };

    void receive()
    {
        char chunk[16 * 1024];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0)
            return failed(errno, QStringLiteral("receive"));
        if (got == 0)
            return evaluate(true);
        m_input.append(chunk, got);
        m_idle.start();
        evaluate(false);
    }

    // Answers the request once it is whole; drops the connection when the
    // peer ended its side before that.
    void evaluate(bool peerEnded)
    {
        const std::optional<qsizetype> headEnd = findHeaderEnd(m_input);
        if (!headEnd) {
            if (m_input.size() > CompanionServer::maxHeadBytes)
                return refuse(errorResponse(431, QStringLiteral("Request Header Fields Too Large"),
                                            QStringLiteral("Request Header Fields Too Large")));
            if (peerEnded)
                close();  // ended before a whole head: no answer
            return;
        }
        if (*headEnd > CompanionServer::maxHeadBytes)
            return refuse(errorResponse(431, QStringLiteral("Request Header Fields Too Large"),
                                        QStringLiteral("Request Header Fields Too Large")));
        qsizetype requestSize = m_input.size();
        const QByteArray head = m_input.left(*headEnd);
        if (head.isValidUtf8()) {
            if (const std::optional<qint64> length = parseContentLength(QString::fromUtf8(head)); length) {
                if (*length > CompanionServer::maxBodyBytes)
                    return refuse(errorResponse(413, QStringLiteral("Payload Too Large"),
                                                QStringLiteral("Payload Too Large")));
                if (*length >= 0) {
                    if (m_input.size() - *headEnd - 4 < *length) {
                        if (peerEnded)
                            close();  // the body never completed
                        return;
                    }
                    requestSize = *headEnd + 4 + *length;  // what follows the body is not part of it
                }
            }
        }
        const std::expected<HTTPRequest, HTTPParseError> request = HTTPRequest::parse(m_input.left(requestSize));
        stopReceiving();
        if (!request) {
            logLine(QStringLiteral("CompanionServer: parse error: ") + toString(request.error()));
            return send(errorResponse(400, QStringLiteral("Bad Request"), QStringLiteral("Bad Request")));
        }
        if (!m_server)
            return close();
        QCoro::connect(m_server->route(*request, m_peer), this,
                       [this](const HTTPResponse &response) { send(response); });
    }

    void stopReceiving()
    {
        m_phase = Phase::answering;
        m_readable.setEnabled(false);
        m_input = QByteArray();
        m_deadline.stop();
        m_idle.stop();  // the answer may take a while to make
    }

    void send(const HTTPResponse &response)
    {
        if (m_phase != Phase::answering)
            return;
        if (response.file) {
            m_file = ::open(QFile::encodeName(response.file->path).constData(), O_RDONLY | O_CLOEXEC);
            if (m_file < 0)
                return close();  // the head would promise bytes that cannot be sent
            m_fileOffset = response.file->offset;
            m_fileLeft = response.file->length;
        }
        m_output = response.serializeHead();
        if (!response.file && response.body)
            m_output += *response.body;
        m_phase = Phase::sending;
        m_idle.start();
        writeMore();
    }

    // Writes what the socket takes now, at most a MiB per turn of the event
    // loop so that one fast peer does not hold up the others; the rest when
    // the socket is writable again.
    void writeMore()
    {
        if (m_phase != Phase::sending)
            return;
        qint64 budget = 1024 * 1024;
        while (budget > 0) {
            if (m_outputSent == m_output.size() && !readChunk())
                return;
            const ssize_t sent = ::send(m_fd, m_output.constData() + m_outputSent,
                                        size_t(m_output.size() - m_outputSent), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (sent < 0)
                return failed(errno, QStringLiteral("send"));
            m_idle.start();
            budget -= sent;
            m_outputSent += sent;
        }
        m_writable.setEnabled(true);
    }

    // The file body's next chunk in place of what was sent; false when the
    // answer is complete or cannot be (the connection is then lingering or
    // closed).
    bool readChunk()
    {
        constexpr qint64 chunk = 64 * 1024;
        if (m_fileLeft == 0) {
            finishSending();
            return false;
        }
        m_output.resize(std::min(m_fileLeft, chunk));  // keeps its capacity from chunk to chunk
        ssize_t got;
        do
            got = ::pread(m_file, m_output.data(), size_t(m_output.size()), m_fileOffset);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            close();  // the file shrank or failed: the promised length cannot be kept
            return false;
        }
        m_output.truncate(got);
        m_outputSent = 0;
        m_fileOffset += got;
        m_fileLeft -= got;
        return true;
    }

    void finishSending()
    {
        m_writable.setEnabled(false);
        if (m_file >= 0)
            ::close(m_file);
        m_file = -1;
        ::shutdown(m_fd, SHUT_WR);  // the answer is complete: the peer reads its end
        m_phase = Phase::lingering;
        m_idle.stop();
        if (!m_server || !m_server->connectionAnswered(this))
            return close();
        m_readable.setEnabled(true);
        QTimer::singleShot(CompanionServer::lingerTime, this, [this] { close(); });
    }

    void drain()
    {
        char chunk[16 * 1024];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got == 0)
            return close();  // the peer is done too
        if (got < 0)
            return failed(errno, QStringLiteral("receive"));
    }

    // A failed call on the socket. One that would block or was interrupted
    // is made again when the socket is ready; a peer that went away ends the
    // connection quietly; anything else ends it with a log line.
    void failed(int error, const QString &what)
    {
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            return;
        if (error != ECONNRESET && error != EPIPE)
            logLine(QStringLiteral("CompanionServer: %1 error: %2")
                        .arg(what, Error::fileSystem(error, QString()).description()));
        close();
    }

    void close()
    {
        release();
        deleteLater();
    }

    void release()
    {
        if (m_phase == Phase::closed)
            return;
        m_phase = Phase::closed;
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        m_idle.stop();
        m_deadline.stop();
        if (m_file >= 0)
            ::close(m_file);
        ::close(m_fd);
        m_input = QByteArray();
        m_output = QByteArray();
        if (m_server)
            m_server->connectionClosed(this);
    }

    const int m_fd;
    const QString m_peer;
    QPointer<CompanionServer> m_server;
    Phase m_phase = Phase::receiving;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_idle;
    QTimer m_deadline;
    QByteArray m_input;   // the request so far
    QByteArray m_output;  // the head and an in-memory body, or a file body's chunk
    qsizetype m_outputSent = 0;
    int m_file = -1;
    qint64 m_fileOffset = 0;
    qint64 m_fileLeft = 0;
};

CompanionServer::CompanionServer(std::optional<QString> persistencePath, QObject *parent, quint16 listenPort,
                                 PairingManager::Clock clock)
    : QObject(parent)
    , m_pairingManager(persistencePath ? persistencePath : [] {
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Lumivane"));
        QDir().mkpath(folder);
        return std::optional<QString>(QDir(folder).filePath(devicesFileName));
    }(), std::move(clock))
    , m_listenPort(listenPort)
{
}

CompanionServer::~CompanionServer()
{
    stop();
    const QSet<CompanionConnection *> open = m_connections;  // each leaves the set as it goes
    qDeleteAll(open);
}

void CompanionServer::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

void CompanionServer::setPort(int port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

void CompanionServer::setActivePairingCode(const QString &code)
{
    if (m_activePairingCode == code)
        return;
    m_activePairingCode = code;
    emit activePairingCodeChanged();
}

void CompanionServer::generateNewPairingCode()
{
    setActivePairingCode(m_pairingManager.generatePairingCode());
}

void CompanionServer::configure(std::shared_ptr<DatabaseService> database, QString libraryURL,
                                std::shared_ptr<ThumbnailService> thumbnailService)
{
    m_database = std::move(database);
    m_libraryURL = std::move(libraryURL);
    m_thumbnailService = std::move(thumbnailService);
}

void CompanionServer::start()
{
    if (m_listener)
        return;
    if (m_listenPort == 0) {
        logLine(QStringLiteral("CompanionServer: failed to create NWListener on port %1").arg(m_listenPort));
        return;
    }
    m_listener = new CompanionListener([this](qintptr descriptor) { accept(descriptor); }, this);
    m_listener->setListenBacklogSize(listenBacklog);  // a burst of connections waits rather than fails
    if (!m_listener->listen(QHostAddress::Any, m_listenPort)) {
        logLine(QStringLiteral("CompanionServer: listener failed: ") + m_listener->errorString());
        stop();
        return;
    }
    // Ready.
    setPort(m_listener->serverPort());
    setRunning(true);
    if (m_activePairingCode.isEmpty())
        setActivePairingCode(m_pairingManager.generatePairingCode());
    logLine(QStringLiteral("CompanionServer: listening on port %1").arg(m_port));
    if (!m_advertising)
        return;
    const QString host = QSysInfo::machineHostName();
    m_advertiser = std::make_unique<ServiceAdvertiser>(host.isEmpty() ? QStringLiteral("Lumivane") : host,
                                                       serviceType, quint16(m_port));
}

void CompanionServer::stop()
{
    m_advertiser.reset();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    setRunning(false);
    setPort(0);
}

void CompanionServer::setConnectionLimits(int perPeer, int total)
{
    m_maxConnectionsPerPeer = perPeer;
    m_maxConnections = total;
}

qint64 CompanionServer::bufferedBytes() const
{
    qint64 bytes = 0;
    for (const CompanionConnection *connection : m_connections)
        bytes += connection->bufferedBytes();
    return bytes;
}

void CompanionServer::accept(qintptr descriptor)
{
    const int fd = int(descriptor);
    const QString peer = peerAddress(fd);
    if (peer.isEmpty() || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);  // the peer is gone already
        return;
    }
    const int fromPeer = m_connectionsByPeer.value(peer);
    if (fromPeer < m_maxConnectionsPerPeer && m_open.size() < m_maxConnections) {
        m_connectionsByPeer.insert(peer, fromPeer + 1);
        auto *connection = new CompanionConnection(fd, peer, this);
        m_connections.insert(connection);
        m_open.insert(connection);
        return;
    }
    // A flood would flood the log too: one line a minute tells enough.
    if (!m_lastRefusalLogged.isValid() || m_lastRefusalLogged.hasExpired(60'000)) {
        m_lastRefusalLogged.start();
        logLine(QStringLiteral("CompanionServer: refused a connection from %1 (%2 open from it, %3 in all; "
                               "further refusals this minute are not logged)")
                    .arg(peer)
                    .arg(fromPeer)
                    .arg(m_open.size()));
    }
    if (closingCount() >= m_maxConnections) {
        ::close(fd);  // refusals are bounded too
        return;
    }
    // An answer the peer can read, even one that has sent its request
    // already: closing at once with that unread would reset the connection.
    HTTPResponse refusal = errorResponse(503, QStringLiteral("Service Unavailable"),
                                         QStringLiteral("Service Unavailable"));
    refusal.headers.insert(QStringLiteral("Retry-After"), QStringLiteral("1"));
    auto *connection = new CompanionConnection(fd, peer, this);
    m_connections.insert(connection);  // not open: the caps do not count it
    connection->refuse(refusal);       // which may close it at once
}

// The connection's answer is sent: it no longer counts towards the caps.
// Whether it may linger, or must close now because enough others do.
bool CompanionServer::connectionAnswered(CompanionConnection *connection)
{
    stopCounting(connection);
    return closingCount() <= m_maxConnections;
}

void CompanionServer::connectionClosed(CompanionConnection *connection)
{
    stopCounting(connection);
    m_connections.remove(connection);
}

void CompanionServer::stopCounting(CompanionConnection *connection)
{
    if (!m_open.remove(connection))
        return;
    const auto it = m_connectionsByPeer.find(connection->peer());
    if (it != m_connectionsByPeer.end() && --*it <= 0)
        m_connectionsByPeer.erase(it);
}

QCoro::Task<HTTPResponse> CompanionServer::route(HTTPRequest request, QString peer)
{
    HTTPResponse response = co_await answer(std::move(request), std::move(peer));
    // For every answer: only the server's own files may run or load in the
    // page, types are never guessed, and no address is handed on.
    response.headers.insert(QStringLiteral("Content-Security-Policy"), QStringLiteral("default-src 'self'"));
    response.headers.insert(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    response.headers.insert(QStringLiteral("Referrer-Policy"), QStringLiteral("no-referrer"));
    co_return response;
}

bool CompanionServer::authorized(const HTTPRequest &request) const
{
    // The phone app's header; else the cookie the page's pairing set, which
    // a browser sends with the pictures and videos it loads.
    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    const std::optional<QString> cookie = tokenCookie(request);
    if (!authorization.isEmpty() || !cookie)
        return authorization.startsWith(QLatin1String("Bearer "))
               && m_pairingManager.isAuthorized(authorization.mid(7));
    return m_pairingManager.isAuthorized(*cookie);
}

QCoro::Task<HTTPResponse> CompanionServer::answer(HTTPRequest request, QString peer)
{
    const qsizetype query = request.path.indexOf(u'?');
    const QString path = query < 0 ? request.path : request.path.left(query);
    const bool get = request.method == QLatin1String("GET"), post = request.method == QLatin1String("POST");
    if (path == QLatin1String("/api/pair") && post)
        co_return co_await handlePair(std::move(request), std::move(peer), PairingAnswer::token);
    if (path == QLatin1String("/app/pair") && post)
        co_return co_await handlePair(std::move(request), std::move(peer), PairingAnswer::cookie);

    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    // The page and its files: what a browser loads before it is paired.
    if (get && pieces.isEmpty())
        co_return webFile(request, QStringLiteral("index.html"));
    if (get && pieces.size() == 2 && pieces[0] == QLatin1String("app"))
        co_return webFile(request, pieces[1]);

    if (!authorized(request)) {
        HTTPResponse refused = errorResponse(401, QStringLiteral("Unauthorized"), QStringLiteral("Unauthorized"));
        const std::optional<QString> cookie = tokenCookie(request);
        if (cookie && !m_pairingManager.isAuthorized(*cookie))  // a pairing that has ended: the browser forgets it
            refused.headers.insert(QStringLiteral("Set-Cookie"), tokenCookieHeader(QString()));
        co_return refused;
    }

    if (!get)
        co_return notFound();
    if (pieces.size() == 2 && pieces[0] == QLatin1String("api") && pieces[1] == QLatin1String("tags"))
        co_return co_await handleGetTags(m_database);
    if (pieces.size() == 2 && pieces[0] == QLatin1String("api") && pieces[1] == QLatin1String("media"))
        co_return co_await handleGetAllMedia(m_database);
    if (pieces.size() == 4 && pieces[0] == QLatin1String("api") && pieces[1] == QLatin1String("tags")
        && pieces[3] == QLatin1String("media"))
        co_return co_await handleGetTagMedia(m_database, percentDecoded(pieces[2]).value_or(pieces[2]));
    if (pieces.size() == 3 && pieces[0] == QLatin1String("media")
        && (pieces[2] == QLatin1String("thumbnail") || pieces[2] == QLatin1String("image")
            || pieces[2] == QLatin1String("video")))
        co_return co_await handleMedia(m_database, m_libraryURL, m_thumbnailService, pieces[1], pieces[2],
                                       request.byteRange(), request.headers.value(QStringLiteral("if-none-match")));
    co_return notFound();
}

QString CompanionServer::tokenCookieHeader(const QString &token)
{
    // Never readable by the page's script, never sent by another site's
    // page; kept for a year, or dropped at once when `token` is empty.
    return tokenCookieName + u'=' + token + QStringLiteral("; Path=/; HttpOnly; SameSite=Strict; Max-Age=")
           + (token.isEmpty() ? QStringLiteral("0") : QStringLiteral("31536000"));
}

HTTPResponse CompanionServer::webFile(const HTTPRequest &request, const QString &name)
{
    const std::optional<QString> type = webFileType(name);
    const WebFile *file = webFileNamed(name);
    if (!type || !file)
        return notFound();
    if (stillFresh(request.headers.value(QStringLiteral("if-none-match")), file->etag))
        return notModified(file->etag);
    HTTPResponse response;
    response.headers.insert(QStringLiteral("Content-Type"), *type);
    response.headers.insert(QStringLiteral("ETag"), file->etag);
    response.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    response.body = file->bytes;
    return response;
}

QVariantList CompanionServer::pairedDevices() const
{
    QVariantList devices;
    for (const PairedDevice &device : m_pairingManager.pairedDevices())
        devices.append(QVariantMap{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}});
    return devices;
}

QStringList CompanionServer::pageAddresses() const
{
    QStringList addresses;
    if (!m_isRunning)
        return addresses;
    // The network addresses a phone can reach: IPv4 first, as phones type
    // them, then IPv6 beyond the link (a link-local one needs its zone).
    QStringList v6;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                addresses << QStringLiteral("http://%1:%2/").arg(address.toString()).arg(m_port);
            else if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLinkLocal())
                v6 << QStringLiteral("http://[%1]:%2/").arg(address.toString()).arg(m_port);
        }
    }
    return addresses + v6;
}

void CompanionServer::unpairDevice(const QString &token)
{
    m_pairingManager.unpairDevice(token);
    emit pairedDevicesChanged();
}

QCoro::Task<HTTPResponse> CompanionServer::handlePair(HTTPRequest request, QString peer, PairingAnswer answer)
{
    const QJsonDocument body = QJsonDocument::fromJson(request.body.value_or(QByteArray()));
    const QJsonValue code = body.object().value(QStringLiteral("code"));
    const QJsonValue deviceName = body.object().value(QStringLiteral("deviceName"));
    if (!body.isObject() || !code.isString() || !deviceName.isString())
        co_return errorResponse(400, QStringLiteral("Bad Request"), QStringLiteral("Missing code or deviceName"));
    const Result<QString> token = m_pairingManager.validateCode(code.toString(), deviceName.toString(), peer);
    if (!token) {
        if (token.error().code == PairingManager::codeDiscarded) {
            // Nothing left to show: the settings offer to make a new code.
            logLine(QStringLiteral("CompanionServer: ") + token.error().description());
            setActivePairingCode(QString());
        }
        co_return errorResponse(403, QStringLiteral("Forbidden"), QStringLiteral("Invalid or expired pairing code"));
    }
    setActivePairingCode(QString());
    emit pairedDevicesChanged();
    QJsonObject answered;
    if (answer == PairingAnswer::cookie) {
        // The page never sees the token: the browser keeps it.
        answered.insert(QStringLiteral("paired"), true);
        HTTPResponse response = jsonResponse(200, QStringLiteral("OK"), QJsonDocument(answered));
        response.headers.insert(QStringLiteral("Set-Cookie"), tokenCookieHeader(*token));
        co_return response;
    }
    answered.insert(QStringLiteral("token"), *token);
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(answered));
}

QCoro::Task<HTTPResponse> CompanionServer::handleGetTags(std::shared_ptr<DatabaseService> database)
{
    if (!database)
        co_return serverError(QStringLiteral("Database not configured"));
    const QString failed = QStringLiteral("Failed to fetch tags: ");
    const Result<QList<TagInfo>> tags = co_await database->getAllTags();
    if (!tags)
        co_return serverError(failed + tags.error().description());
    const Result<ItemTags> mediaTags = co_await database->getAllMediaTags();
    if (!mediaTags)
        co_return serverError(failed + mediaTags.error().description());
    const Result<QList<MediaItem>> media = co_await database->getAllMedia();
    if (!media)
        co_return serverError(failed + media.error().description());
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(tagListJson(*tags, *mediaTags, *media)));
}

QCoro::Task<HTTPResponse> CompanionServer::handleGetTagMedia(std::shared_ptr<DatabaseService> database,
                                                             QString tagName)
{
    if (!database)
        co_return serverError(QStringLiteral("Database not configured"));
    const QString failed = QStringLiteral("Failed to fetch tag media: ");
    const Result<ItemTags> mediaTags = co_await database->getAllMediaTags();
    if (!mediaTags)
        co_return serverError(failed + mediaTags.error().description());
    const Result<QList<MediaItem>> media = co_await database->getAllMedia();
    if (!media)
        co_return serverError(failed + media.error().description());
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(tagMediaJson(tagName, *mediaTags, *media)));
}

QCoro::Task<HTTPResponse> CompanionServer::handleGetAllMedia(std::shared_ptr<DatabaseService> database)
{
    if (!database)
        co_return serverError(QStringLiteral("Database not configured"));
    const Result<QList<MediaItem>> media = co_await database->getAllMedia();
    if (!media)
        co_return serverError(QStringLiteral("Failed to fetch media: ") + media.error().description());
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(allMediaJson(*media)));
}

// (No braced initialisers in the coroutines here: GCC 12 miscompiles them.)
QCoro::Task<HTTPResponse> CompanionServer::handleMedia(std::shared_ptr<DatabaseService> database, QString libraryURL,
                                                       std::shared_ptr<ThumbnailService> thumbnailService, QString id,
                                                       QString kind, std::optional<ByteRange> range,
                                                       QString ifNoneMatch)
{
    const bool thumbnail = kind == QLatin1String("thumbnail"), video = kind == QLatin1String("video");
    if (!database || libraryURL.isEmpty() || (thumbnail && !thumbnailService))
        co_return serverError(QStringLiteral("Services not configured"));
    const QString failed = thumbnail ? QStringLiteral("Failed to load thumbnail: ")
                           : video   ? QStringLiteral("Failed to load video: ")
                                     : QStringLiteral("Failed to load image: ");
    // A keyed read gives the same answer as searching all rows by id.
    const Result<std::optional<MediaItem>> found = co_await database->getMedia(id);
    if (!found)
        co_return serverError(failed + found.error().description());
    if (!*found)
        co_return notFound();
    const MediaItem item = **found;
    const QDir folder(libraryURL);
    // A picture is the same while its item's file date is: the browser may
    // keep it and ask again with this.
    const QString etag = entityTag((kind + u'/' + item.id() + u'/' + item.fileDate()).toUtf8());
    if (!video && stillFresh(ifNoneMatch, etag))
        co_return notModified(etag);

    if (thumbnail) {
        // The stored thumbnail as it is, or one made now.
        QByteArray jpeg;
        QFile stored(folder.filePath(ThumbnailService::folderName + u'/' + item.filename() + QStringLiteral(".jpg")));
        const bool isStored = stored.open(QIODevice::ReadOnly);
        if (isStored) {
            jpeg = stored.readAll();
        } else {
            const std::optional<QImage> made = co_await thumbnailService->generateThumbnail(item);
            jpeg = made ? encodeJpeg(*made) : QByteArray();
        }
        if (!isStored && jpeg.isEmpty())
            co_return notFound();
        HTTPResponse response;
        response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("image/jpeg"));
        response.headers.insert(QStringLiteral("ETag"), etag);
        response.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("private, no-cache"));
        response.body = jpeg;
        co_return response;
    }

    if (!video) {
        QFile image(folder.filePath(item.imagePath()));
        if (!image.open(QIODevice::ReadOnly))
            co_return serverError(failed + image.errorString());
        HTTPResponse response;
        response.headers.insert(QStringLiteral("Content-Type"), imageContentType(item.imageExtension()));
        response.headers.insert(QStringLiteral("ETag"), etag);
        response.headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("private, no-cache"));
        response.file = fileRange(image.fileName(), 0, image.size());
        co_return response;
    }

    const std::optional<QString> videoPath = item.videoPath();
    if (!videoPath)
        co_return notFound();
    QFile file(folder.filePath(*videoPath));
    if (!file.open(QIODevice::ReadOnly))
        co_return serverError(failed + file.errorString());
    const qint64 size = file.size();
    HTTPResponse response;
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("video/mp4"));
    response.headers.insert(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
    if (!range) {
        response.file = fileRange(file.fileName(), 0, size);
        co_return response;
    }
    const qint64 last = std::min(size - 1, range->end.value_or(size - 1));
    if (range->start < 0 || range->start >= size || last < range->start) {
        // Nothing of the file answers this range.
        HTTPResponse unsatisfiable;
        unsatisfiable.status = 416;
        unsatisfiable.statusText = QStringLiteral("Range Not Satisfiable");
        unsatisfiable.headers.insert(QStringLiteral("Content-Range"), QStringLiteral("bytes */%1").arg(size));
        co_return unsatisfiable;
    }
    response.status = 206;
    response.statusText = QStringLiteral("Partial Content");
    response.headers.insert(QStringLiteral("Content-Range"),
                            QStringLiteral("bytes %1-%2/%3").arg(range->start).arg(last).arg(size));
    response.file = fileRange(file.fileName(), range->start, last - range->start + 1);
    co_return response;
}
