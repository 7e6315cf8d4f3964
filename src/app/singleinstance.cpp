#include "app/singleinstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance()
{
    if (m_owner) {
        m_bus.unregisterService(serviceName);
        m_bus.unregisterObject(objectPath);
    }
}

bool SingleInstance::handOver(const QString &folder)
{
    if (m_bus.isConnected()) {
        // The object first, so a caller that finds the name finds it too.
        m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots);
        if (m_bus.registerService(serviceName)) {
            m_owner = true;
            return false;
        }
        m_bus.unregisterObject(objectPath);
        const QVariantMap platformData;
        QDBusMessage call;
        if (folder.isEmpty()) {
            call = QDBusMessage::createMethodCall(serviceName, objectPath, QStringLiteral("org.freedesktop.Application"),
                                                  QStringLiteral("Activate"));
            call << platformData;
        } else {
            call = QDBusMessage::createMethodCall(serviceName, objectPath, QStringLiteral("org.freedesktop.Application"),
                                                  QStringLiteral("Open"));
            call << QStringList{QUrl::fromLocalFile(folder).toString()} << platformData;
        }
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        // The owner did not answer (starting, stuck, or gone meanwhile): go on
        // as a second start rather than not start at all.
        std::fprintf(stderr, "lumivane: another instance holds the session bus name but did not answer (%s); "
                             "starting anyway\n",
                     qPrintable(reply.errorMessage()));
        return false;
    }
    // No session bus: a lock file is the only sign of another start.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_lock = std::make_unique<QLockFile>(QDir(runtime.isEmpty() ? QDir::tempPath() : runtime)
                                             .filePath(QStringLiteral("lumivane.lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        std::fputs("lumivane: another instance may be running (there is no session bus to reach it); "
                   "starting anyway\n",
                   stderr);
    return false;
}

void SingleInstance::Activate(const QVariantMap &)
{
    emit activationRequested();
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &)
{
    for (const QString &uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            emit folderRequested(QDir::cleanPath(url.toLocalFile()));
    }
    emit activationRequested();
}

void SingleInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    emit activationRequested();  // no actions of its own: the window comes forward
}
