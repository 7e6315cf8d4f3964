#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QUrl>
#include <QWindow>

// Asks the desktop for a folder through the XDG desktop portal's file
// chooser, so that GNOME and KDE show their own dialog with its places and
// recent folders. When no portal answers on the bus, it says so
// (`unavailable`) and the caller shows a dialog of its own.
class FolderChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    // A portal dialog is open; a further request waits for it to end.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString fileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
    static inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
    // How long the portal may take to take the request (it may be started
    // on demand); the dialog itself stays open as long as the user likes.
    static constexpr int callTimeoutMs = 10000;

    explicit FolderChooser(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool busy() const { return !m_requestPath.isEmpty() || m_calling; }

    // Opens the portal's dialog for one folder, titled `title`, its accept
    // button `acceptLabel`, in `startFolder`, over `parent` when the
    // desktop can place it there. Returns at once; one of the signals answers.
    Q_INVOKABLE void choose(const QString &title, const QString &acceptLabel, const QUrl &startFolder,
                            QWindow *parent = nullptr);

signals:
    void chosen(const QUrl &folder);
    void cancelled();
    // No portal took the request, or it failed: use another dialog.
    void unavailable();
    void busyChanged();

private slots:
    void response(const QDBusMessage &message);

private:
    // The request object the portal will answer on for `token`.
    QString requestPathFor(const QString &token) const;
    void listenOn(const QString &path);
    void stopListening();
    void finish();

    QDBusConnection m_bus;
    QString m_requestPath;
    bool m_calling = false;
    quint64 m_requests = 0;
};
