#pragma once

#include "companion/httpmessage.h"
#include "companion/pairingmanager.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

class CompanionConnection;
class DatabaseService;
class QTcpServer;
class ServiceAdvertiser;
class ThumbnailService;

// The companion server: an HTTP/1.1 listener on port 52735, advertised over
// DNS-SD as "_lumivane._tcp", that lets a paired phone read the active
// library. One request per connection; lives on the GUI thread.
class CompanionServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(int port READ port NOTIFY portChanged)
    Q_PROPERTY(QString activePairingCode READ activePairingCode WRITE setActivePairingCode NOTIFY
                   activePairingCodeChanged)
    Q_PROPERTY(QVariantList pairedDevices READ pairedDevices NOTIFY pairedDevicesChanged)

public:
    static constexpr quint16 defaultPort = 52735;
    static inline const QString serviceType = QStringLiteral("_lumivane._tcp");
    static inline const QString devicesFileName = QStringLiteral("paired-devices.json");
    // The cookie in which a browser keeps the token its page paired with.
    static inline const QString tokenCookieName = QStringLiteral("lumivane_token");
    // What a peer can make a connection hold.
    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    static constexpr qint64 maxBodyBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultIdleTimeout{30'000};
    static constexpr std::chrono::milliseconds defaultRequestTimeout{30'000};
    // How long an answered connection goes on reading and dropping input
    // while it waits for the peer to end its side, before it is closed
    // regardless (see CompanionConnection).
    static constexpr std::chrono::milliseconds lingerTime{1'000};
    // Connections open at once, from one peer address and in all, so one
    // address cannot take every descriptor from the others. A connection is
    // open until its answer is sent; lingering after it does not count.
    // Above either cap a new connection is answered 503 with "Retry-After: 1"
    // and closed like any answered one; at most as many connections as the
    // cap for all may be finishing so (lingering or refused), and past that a
    // new one is closed as soon as it is accepted.
    static constexpr int defaultMaxConnectionsPerPeer = 32;
    static constexpr int defaultMaxConnections = 256;
    static constexpr int listenBacklog = 256;

    // Keeps the paired devices in `persistencePath`, by default
    // "paired-devices.json" in the application data folder. `listenPort` is
    // for tests.
    explicit CompanionServer(std::optional<QString> persistencePath = std::nullopt, QObject *parent = nullptr,
                             quint16 listenPort = defaultPort, PairingManager::Clock clock = {});
    ~CompanionServer() override;

    bool isRunning() const { return m_isRunning; }
    int port() const { return m_port; }
    const QString &activePairingCode() const { return m_activePairingCode; }  // empty: none
    void setActivePairingCode(const QString &code);
    PairingManager &pairingManager() { return m_pairingManager; }

    void configure(std::shared_ptr<DatabaseService> database, QString libraryURL,
                   std::shared_ptr<ThumbnailService> thumbnailService);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Whether start() advertises the service over DNS-SD (on by default;
    // tests that must not announce anything on the network turn it off).
    void setAdvertising(bool on) { m_advertising = on; }

    // How long a connection may make no progress, reading or writing,
    // before it is closed.
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    // How long after a connection's start its whole request (head and body)
    // must have arrived, however steadily it trickles in.
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    // The caps on open connections (for tests; the defaults above otherwise).
    void setConnectionLimits(int perPeer, int total);

    // The connections open (receiving, answering or sending: what the caps
    // count), those finishing (answered or refused, and lingering), and the
    // request and answer bytes they all keep in this process (the kernel's
    // socket buffers aside). For tests and diagnostics.
    int connectionCount() const { return int(m_open.size()); }
    int closingCount() const { return int(m_connections.size() - m_open.size()); }
    qint64 bufferedBytes() const;

    // For the settings screen: a fresh code, shown at once.
    Q_INVOKABLE void generateNewPairingCode();
    // For the settings screen: the paired devices as {id, name} in pairing
    // order, and the removal of one by its token.
    QVariantList pairedDevices() const;
    Q_INVOKABLE void unpairDevice(const QString &token);

    // The API: one response for one parsed request from `peer`, an address
    // as text (wrong pairing codes are counted per address).
    QCoro::Task<HTTPResponse> route(HTTPRequest request, QString peer);

signals:
    void isRunningChanged();
    void portChanged();
    void activePairingCodeChanged();
    void pairedDevicesChanged();

private:
    void setRunning(bool running);
    void setPort(int port);
    friend class CompanionConnection;
    void accept(qintptr descriptor);
    bool connectionAnswered(CompanionConnection *connection);
    void connectionClosed(CompanionConnection *connection);
    void stopCounting(CompanionConnection *connection);

    // The phone app is given the token in the answer; the web page's browser
    // keeps it in a cookie the page cannot read.
    enum class PairingAnswer { token, cookie };
    QCoro::Task<HTTPResponse> answer(HTTPRequest request, QString peer);
    bool authorized(const HTTPRequest &request) const;
    static QString tokenCookieHeader(const QString &token);
    static HTTPResponse webFile(const HTTPRequest &request, const QString &name);
    QCoro::Task<HTTPResponse> handlePair(HTTPRequest request, QString peer, PairingAnswer answer);
    QCoro::Task<HTTPResponse> handleGetTags(std::shared_ptr<DatabaseService> database);
    QCoro::Task<HTTPResponse> handleGetAllMedia(std::shared_ptr<DatabaseService> database);
    QCoro::Task<HTTPResponse> handleGetTagMedia(std::shared_ptr<DatabaseService> database, QString tagName);
    QCoro::Task<HTTPResponse> handleMedia(std::shared_ptr<DatabaseService> database, QString libraryURL,
                                          std::shared_ptr<ThumbnailService> thumbnailService, QString id,
                                          QString kind, std::optional<ByteRange> range, QString ifNoneMatch);

    PairingManager m_pairingManager;
    const quint16 m_listenPort;
    bool m_isRunning = false;
    int m_port = 0;
    QString m_activePairingCode;
    std::chrono::milliseconds m_idleTimeout = defaultIdleTimeout;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
    int m_maxConnectionsPerPeer = defaultMaxConnectionsPerPeer;
    int m_maxConnections = defaultMaxConnections;
    QSet<CompanionConnection *> m_connections;  // every one not closed yet
    QSet<CompanionConnection *> m_open;         // those the caps count
    QHash<QString, int> m_connectionsByPeer;    // the open ones; only addresses with one
    QElapsedTimer m_lastRefusalLogged;          // invalid: none logged yet
    bool m_advertising = true;
    QTcpServer *m_listener = nullptr;
    std::unique_ptr<ServiceAdvertiser> m_advertiser;
    std::shared_ptr<DatabaseService> m_database;
    QString m_libraryURL;
    std::shared_ptr<ThumbnailService> m_thumbnailService;
};
