#pragma once

#include "library/dropimport.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

class LibraryManager;
class LibraryViewModel;
class QMimeData;

// The gallery's dealings with the rest of the desktop, by item id: opening
// an item's files in their default programs, showing them in the file
// manager, putting them on the clipboard or in a drag as files, and copying
// files dropped on the window into the active library's folder.
class DesktopFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    // What the last action could not do, in words; empty when nothing failed.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // A drop being copied: files done of the total (0 until the total is known).
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(int importDone READ importDone NOTIFY importProgressChanged)
    Q_PROPERTY(int importTotal READ importTotal NOTIFY importProgressChanged)
    // What the last drop did, once it is over; empty before.
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY importMessageChanged)

public:
    // Opens a URL in the desktop's program for it; false when none would.
    using UrlOpener = std::function<bool(const QUrl &)>;

    static inline const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
    static constexpr std::chrono::milliseconds defaultShowTimeout{5000};

    // Finds items in `items` and their files in `manager`'s active library;
    // asks the file manager on `bus`.
    DesktopFiles(LibraryManager *manager, LibraryViewModel *items, QDBusConnection bus = QDBusConnection::sessionBus(),
                 QObject *parent = nullptr);
    // Stops a copy that is under way and waits for it to end.
    ~DesktopFiles() override;

    // For tests: what opens files and folders (QDesktopServices by default),
    // and how long the file manager may take to answer.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setShowTimeout(std::chrono::milliseconds timeout) { m_showTimeout = timeout; }

    // The absolute paths of the items' files that exist, each item's image
    // then its video; unknown ids are left out.
    Q_INVOKABLE QStringList filesOf(const QStringList &ids) const;
    // The same as file URLs, for a drag's "text/uri-list".
    Q_INVOKABLE QVariantList fileUrls(const QStringList &ids) const;
    // The files as a file manager pastes and takes drops of them:
    // "text/uri-list", "x-special/gnome-copied-files" and the paths as text.
    static QMimeData *mimeDataFor(const QStringList &paths);

    // Opens the item's image, or its video, in the user's default program.
    Q_INVOKABLE void open(const QString &id);
    Q_INVOKABLE void openVideo(const QString &id);
    // Shows the items' files selected in the file manager, or else opens
    // their folder. Returns at once; the answer is awaited on the event loop.
    Q_INVOKABLE void showInFolder(const QStringList &ids);
    // Puts the items' files on the clipboard, to be pasted as files.
    Q_INVOKABLE void copy(const QStringList &ids);
    Q_INVOKABLE void dismissError();

    // Copies the images and videos among dropped files and folders into the
    // active library's folder on a worker; the watcher indexes them. A drop
    // while one is being copied is refused with an error.
    Q_INVOKABLE void importDropped(const QList<QUrl> &urls);
    Q_INVOKABLE void cancelImport();
    Q_INVOKABLE void dismissImportMessage();
    // The drop's summary, as importMessage says it.
    static QString describe(const DropImport::Outcome &outcome);

    const QString &errorMessage() const { return m_errorMessage; }
    bool importing() const { return m_importing; }
    int importDone() const { return m_importDone; }
    int importTotal() const { return m_importTotal; }
    const QString &importMessage() const { return m_importMessage; }

signals:
    void errorMessageChanged();
    void importingChanged();
    void importProgressChanged();
    void importMessageChanged();

private:
    QString libraryFolder() const;
    void openFile(const QString &id, bool video);
    void openFolder(const QString &folder);
    QCoro::Task<> finishImport(QFuture<DropImport::Outcome> copying, QString folder);
    void setErrorMessage(const QString &message);
    void setImporting(bool importing);
    void setImportProgress(int done, int total);
    void setImportMessage(const QString &message);

    LibraryManager *m_manager;
    LibraryViewModel *m_items;
    QDBusConnection m_bus;
    UrlOpener m_openUrl;
    std::chrono::milliseconds m_showTimeout = defaultShowTimeout;
    QString m_errorMessage;
    bool m_importing = false;
    int m_importDone = 0;
    int m_importTotal = 0;
    QString m_importMessage;
    std::shared_ptr<DropImport::Control> m_importControl;
    QFuture<DropImport::Outcome> m_importFuture;
};
