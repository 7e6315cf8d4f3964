#include "companion/companionserver.h"

#include "companion/serviceadvertiser.h"
#include "library/thumbnailservice.h"
#include "shared/log.h"
#include "store/databaseservice.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

// The peer's address as text, an IPv4 peer of the dual-stack listener as
// plain IPv4 ("127.0.0.1", not "::ffff:127.0.0.1").
QString peerAddress(const QHostAddress &host)
{
    bool isIPv4 = false;
    const quint32 ipv4 = host.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : host.toString();
}

HTTPResponse::FileRange fileRange(const QString &path, qint64 offset, qint64 length)
{
    HTTPResponse::FileRange range;
    range.path = path;
    range.offset = offset;
    range.length = length;
    return range;
}

QJsonArray tagListJson(const QList<TagInfo> &tags, const QHash<QString, QStringList> &mediaTags,
                       const QList<MediaItem> &media)
{
    QSet<QString> hidden;
    for (const MediaItem &item : media)
        if (item.hidden)
            hidden.insert(item.id);
    QHash<QString, QStringList> idsByTag;
    for (auto it = mediaTags.cbegin(); it != mediaTags.cend(); ++it)
        if (!hidden.contains(it.key()))
            for (const QString &tag : it.value())
                idsByTag[tag].append(it.key());
    QJsonArray out;
    for (const TagInfo &tag : tags) {
        const QStringList ids = idsByTag.value(tag.name);
        if (ids.isEmpty())
            continue;  // every item carrying it is hidden
        out.append(QJsonObject{{"count", int(ids.size())},
                               {"coverId", ids.first()},
                               {"latestDate", tag.latestDate},
                               {"name", tag.name}});
    }
    return out;
}

QJsonArray tagMediaJson(const QString &tagName, const QHash<QString, QStringList> &mediaTags,
                        const QList<MediaItem> &media)
{
    QHash<QString, const MediaItem *> byId;
    for (const MediaItem &item : media)
        byId.insert(item.id, &item);
    QJsonArray out;
    for (auto it = mediaTags.cbegin(); it != mediaTags.cend(); ++it) {
        if (!it.value().contains(tagName))
            continue;
        const MediaItem *item = byId.value(it.key());
        if (!item || item->hidden)
            continue;
        out.append(QJsonObject{{"fileDate", item->fileDate},
                               {"filename", item->filename},
                               {"hasVideo", item->hasVideo},
                               {"id", item->id},
                               {"imageExtension", item->imageExtension},
                               // Integers, exact at any size (a double is exact only up to 2^53).
                               {"imageSize", QJsonValue(item->imageSize)},
                               {"videoSize", item->videoSize ? QJsonValue(*item->videoSize) : QJsonValue()}});
    }
    return out;
}

} // namespace

// One accepted connection: reads one request (bounded in size and idle
// time), has it answered, writes the answer (file bodies in chunks), closes.
class CompanionConnection : public QObject
{
public:
    CompanionConnection(QTcpSocket *socket, CompanionServer *server)
        : QObject(server)
        , m_socket(socket)
        , m_server(server)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(server->idleTimeout());
        connect(&m_idle, &QTimer::timeout, this, [this] { close(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { receive(); });
        connect(socket, &QTcpSocket::readChannelFinished, this, [this] {
            m_peerEnded = true;
            receive();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { writeMore(); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                m_peerEnded = true;
                receive();
                return;
            }
            logLine(QStringLiteral("CompanionServer: receive error: ") + m_socket->errorString());
            close();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_answering)
                deleteLater();
        });
        m_idle.start();
        receive();
    }

private:
    void receive()
    {
        if (m_answering || m_closed)
            return;
        m_buffer += m_socket->readAll();
        m_idle.start();
        const std::optional<qsizetype> headEnd = findHeaderEnd(m_buffer);
        if (!headEnd) {
            if (m_buffer.size() > CompanionServer::maxHeadBytes)
                return answer(errorResponse(431, QStringLiteral("Request Header Fields Too Large"),
                                            QStringLiteral("Request Header Fields Too Large")));
            if (m_peerEnded)
                close();  // ended before a whole head: no answer
            return;
        }
        if (*headEnd > CompanionServer::maxHeadBytes)
            return answer(errorResponse(431, QStringLiteral("Request Header Fields Too Large"),
                                        QStringLiteral("Request Header Fields Too Large")));
        const QByteArray head = m_buffer.left(*headEnd);
        if (head.isValidUtf8()) {
            if (const std::optional<qint64> length = parseContentLength(QString::fromUtf8(head)); length) {
                if (*length > CompanionServer::maxBodyBytes)
                    return answer(errorResponse(413, QStringLiteral("Payload Too Large"),
                                                QStringLiteral("Payload Too Large")));
                if (m_buffer.size() - *headEnd - 4 < *length) {
                    if (m_peerEnded)
                        close();  // the body never completed
                    return;
                }
            }
        }
        std::expected<HTTPRequest, HTTPParseError> request = HTTPRequest::parse(m_buffer);
        if (!request) {
            logLine(QStringLiteral("CompanionServer: parse error: ") + toString(request.error()));
            return answer(errorResponse(400, QStringLiteral("Bad Request"), QStringLiteral("Bad Request")));
        }
        m_answering = true;
        m_idle.stop();
        QCoro::connect(m_server->route(std::move(*request), peerAddress(m_socket->peerAddress())), this,
                       [this](const HTTPResponse &response) { send(response); });
    }

    void answer(const HTTPResponse &response)
    {
        m_answering = true;
        send(response);
    }

    void send(const HTTPResponse &response)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return close();
        m_socket->write(response.serializeHead());
        if (response.file) {
            m_file.setFileName(response.file->path);
            if (!m_file.open(QIODevice::ReadOnly) || !m_file.seek(response.file->offset))
                return close();  // the head promised bytes it cannot send
            m_fileLeft = response.file->length;
        } else if (response.body) {
            m_socket->write(*response.body);
        }
        m_sending = true;
        writeMore();
    }

    // Keeps at most a few chunks of a file in the socket's buffer, so that
    // memory stays flat whatever the file's size.
    void writeMore()
    {
        if (!m_sending)
            return;
        m_idle.start();
        constexpr qint64 chunk = 64 * 1024;
        while (m_fileLeft > 0 && m_socket->bytesToWrite() < 4 * chunk) {
            const QByteArray bytes = m_file.read(std::min(chunk, m_fileLeft));
            if (bytes.isEmpty())
                return close();  // the file shrank or failed
            m_socket->write(bytes);
            m_fileLeft -= bytes.size();
        }
        if (m_fileLeft == 0 && m_socket->bytesToWrite() == 0) {
            m_sending = false;
            close();
        }
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_idle.stop();
        m_file.close();
        if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
        else
            m_socket->abort();
        deleteLater();
    }

    QTcpSocket *m_socket;
    QPointer<CompanionServer> m_server;
    QByteArray m_buffer;
    QTimer m_idle;
    QFile m_file;
    qint64 m_fileLeft = 0;
    bool m_peerEnded = false;
    bool m_answering = false;
    bool m_sending = false;
    bool m_closed = false;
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
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &CompanionServer::accept);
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

void CompanionServer::accept()
{
    while (m_listener && m_listener->hasPendingConnections())
        new CompanionConnection(m_listener->nextPendingConnection(), this);
}

QCoro::Task<HTTPResponse> CompanionServer::route(HTTPRequest request, QString peer)
{
    const qsizetype query = request.path.indexOf(u'?');
    const QString path = query < 0 ? request.path : request.path.left(query);
    if (path == QLatin1String("/api/pair") && request.method == QLatin1String("POST"))
        co_return co_await handlePair(std::move(request), std::move(peer));

    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    if (!authorization.startsWith(QLatin1String("Bearer "))
        || !m_pairingManager.isAuthorized(authorization.mid(7)))
        co_return errorResponse(401, QStringLiteral("Unauthorized"), QStringLiteral("Unauthorized"));

    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (request.method != QLatin1String("GET"))
        co_return notFound();
    if (pieces.size() == 2 && pieces[0] == QLatin1String("api") && pieces[1] == QLatin1String("tags"))
        co_return co_await handleGetTags(m_database);
    if (pieces.size() == 4 && pieces[0] == QLatin1String("api") && pieces[1] == QLatin1String("tags")
        && pieces[3] == QLatin1String("media"))
        co_return co_await handleGetTagMedia(m_database, percentDecoded(pieces[2]).value_or(pieces[2]));
    if (pieces.size() == 3 && pieces[0] == QLatin1String("media")
        && (pieces[2] == QLatin1String("thumbnail") || pieces[2] == QLatin1String("image")
            || pieces[2] == QLatin1String("video")))
        co_return co_await handleMedia(m_database, m_libraryURL, m_thumbnailService, pieces[1], pieces[2],
                                       request.byteRange());
    co_return notFound();
}

QCoro::Task<HTTPResponse> CompanionServer::handlePair(HTTPRequest request, QString peer)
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
    QJsonObject answer;
    answer.insert(QStringLiteral("token"), *token);
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(answer));
}

QCoro::Task<HTTPResponse> CompanionServer::handleGetTags(std::shared_ptr<DatabaseService> database)
{
    if (!database)
        co_return serverError(QStringLiteral("Database not configured"));
    const QString failed = QStringLiteral("Failed to fetch tags: ");
    const Result<QList<TagInfo>> tags = co_await database->getAllTags();
    if (!tags)
        co_return serverError(failed + tags.error().description());
    const Result<QHash<QString, QStringList>> mediaTags = co_await database->getAllMediaTags();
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
    const Result<QHash<QString, QStringList>> mediaTags = co_await database->getAllMediaTags();
    if (!mediaTags)
        co_return serverError(failed + mediaTags.error().description());
    const Result<QList<MediaItem>> media = co_await database->getAllMedia();
    if (!media)
        co_return serverError(failed + media.error().description());
    co_return jsonResponse(200, QStringLiteral("OK"), QJsonDocument(tagMediaJson(tagName, *mediaTags, *media)));
}

// (No braced initialisers in the coroutines here: GCC 12 miscompiles them.)
QCoro::Task<HTTPResponse> CompanionServer::handleMedia(std::shared_ptr<DatabaseService> database, QString libraryURL,
                                                       std::shared_ptr<ThumbnailService> thumbnailService, QString id,
                                                       QString kind, std::optional<ByteRange> range)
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

    if (thumbnail) {
        // The stored thumbnail as it is, or one made now.
        QByteArray jpeg;
        QFile stored(folder.filePath(ThumbnailService::folderName + u'/' + item.filename + QStringLiteral(".jpg")));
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
        response.body = jpeg;
        co_return response;
    }

    if (!video) {
        QFile image(folder.filePath(item.imagePath));
        if (!image.open(QIODevice::ReadOnly))
            co_return serverError(failed + image.errorString());
        HTTPResponse response;
        response.headers.insert(QStringLiteral("Content-Type"), imageContentType(item.imageExtension));
        response.file = fileRange(image.fileName(), 0, image.size());
        co_return response;
    }

    if (!item.videoPath)
        co_return notFound();
    QFile file(folder.filePath(*item.videoPath));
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
