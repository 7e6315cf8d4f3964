#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QObject>
#include <QVariantMap>

#include <memory>

// One Lumivane per session. The first start owns the application's name on
// the session bus and answers org.freedesktop.Application there; a later
// start hands its folder (or a plain activation) to it and ends. Without a
// session bus a lock file in the runtime folder tells that another start may
// be running, which is said, and the start goes on.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static inline const QString serviceName = QStringLiteral("io.github.lumivane.Lumivane");
    static inline const QString objectPath = QStringLiteral("/io/github/lumivane/Lumivane");

    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Whether another start owns the name and took `folder` (an absolute
    // path, or empty for a plain activation): this start then ends.
    bool handOver(const QString &folder);

public Q_SLOTS:  // org.freedesktop.Application, called over the bus
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &action, const QVariantList &parameter, const QVariantMap &platformData);

Q_SIGNALS:
    // The window should come to the front (and out of its minimised state).
    void activationRequested();
    // A later start named this folder.
    void folderRequested(const QString &path);

private:
    QDBusConnection m_bus;
    bool m_owner = false;
    std::unique_ptr<QLockFile> m_lock;
};
