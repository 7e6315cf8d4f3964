#include "app/folderchooser.h"

#include "shared/log.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWindow>

namespace {

// The portal's answers in a Request's "Response" signal.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

// How the portal finds the dialog's parent: an X11 window by its id; other
// platforms need an exported handle, and the dialog then opens on its own.
QString parentWindowId(QWindow *window)
{
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return {};
}

} // namespace

FolderChooser::FolderChooser(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QString FolderChooser::requestPathFor(const QString &token) const
{
    // The portal names the request after the caller's unique bus name
    // (":1.42" becomes "1_42") and the token it was given.
    QString sender = m_bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return portalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

void FolderChooser::listenOn(const QString &path)
{
    stopListening();
    m_requestPath = path;
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                  SLOT(response(QDBusMessage)));
}

void FolderChooser::stopListening()
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                         SLOT(response(QDBusMessage)));
    m_requestPath.clear();
}

void FolderChooser::finish()
{
    stopListening();
    m_calling = false;
    emit busyChanged();
}

void FolderChooser::choose(const QString &title, const QString &acceptLabel, const QUrl &startFolder, QWindow *parent)
{
    if (busy())
        return;  // the dialog that is open answers first
    if (!m_bus.isConnected()) {
        // Said after returning, as a portal's answer would be.
        QMetaObject::invokeMethod(this, &FolderChooser::unavailable, Qt::QueuedConnection);
        return;
    }
    const QString token = QStringLiteral("lumivane%1").arg(++m_requests);
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("directory"), true},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("accept_label"), acceptLabel}};
    if (startFolder.isLocalFile())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(startFolder.toLocalFile()) + '\0');

    // Listening before asking: the answer may come before the call returns.
    listenOn(requestPathFor(token));
    m_calling = true;
    emit busyChanged();
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, fileChooserInterface,
                                                       QStringLiteral("OpenFile"));
    call << parentWindowId(parent) << title << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        if (!m_calling)
            return;  // answered already
        const QDBusPendingReply<QDBusObjectPath> reply = *answer;
        if (reply.isError()) {
            logLine(QStringLiteral("FolderChooser: the desktop portal did not take the request: %1")
                        .arg(reply.error().message()));
            finish();
            emit unavailable();
            return;
        }
        m_calling = false;
        // An older portal may choose another path than the one asked for.
        if (const QString path = reply.value().path(); path != m_requestPath)
            listenOn(path);
    });
}

void FolderChooser::response(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (m_requestPath.isEmpty() || message.path() != m_requestPath || arguments.size() < 2)
        return;
    const uint code = arguments.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    finish();
    if (code == responseSuccess && !uris.isEmpty())
        emit chosen(QUrl(uris.first()));
    else if (code == responseCancelled)
        emit cancelled();
    else
        emit unavailable();
}
