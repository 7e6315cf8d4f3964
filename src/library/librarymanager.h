#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "library/importstate.h"
#include "library/libraryhealth.h"
#include "library/library.h"
#include "library/moveitems.h"
#include "shared/error.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DatabaseService;
class FileWatcher;
class ScannerService;
class ThumbnailLoader;
class ThumbnailService;

// The list of known libraries ("libraries.json" in the application data
// folder) and the one active library with its services: database, scanner,
// thumbnails and folder watcher. Lives on the GUI thread; every field is an
// observable property.
class LibraryManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(QList<Library> libraries READ libraries NOTIFY librariesChanged)
    // For the screens: the libraries as {id, name, path} in list order, and the active one's id.
    Q_PROPERTY(QVariantList libraryEntries READ libraryEntries NOTIFY librariesChanged)
    Q_PROPERTY(QString activeLibraryId READ activeLibraryId NOTIFY activeLibraryChanged)
    Q_PROPERTY(QVariantMap activeLibraryEntry READ activeLibraryEntry NOTIFY activeLibraryChanged)
    Q_PROPERTY(QVariant activeLibrary READ activeLibraryValue NOTIFY activeLibraryChanged)
    Q_PROPERTY(ImportState importState READ importState NOTIFY importStateChanged)
    Q_PROPERTY(std::shared_ptr<DatabaseService> database READ database NOTIFY databaseChanged)
    Q_PROPERTY(std::shared_ptr<ScannerService> scanner READ scanner NOTIFY scannerChanged)
    Q_PROPERTY(std::shared_ptr<ThumbnailService> thumbnails READ thumbnails NOTIFY thumbnailsChanged)
    Q_PROPERTY(std::shared_ptr<ThumbnailLoader> thumbnailLoader READ thumbnailLoader NOTIFY thumbnailLoaderChanged)
    Q_PROPERTY(std::shared_ptr<FileWatcher> fileWatcher READ fileWatcher NOTIFY fileWatcherChanged)
    Q_PROPERTY(QString securityScopedURL READ securityScopedURL NOTIFY securityScopedURLChanged)
    // What is wrong with the active library while it is open (the gallery's bar).
    Q_PROPERTY(LibraryHealth *health READ health CONSTANT)
    // The active library could not be opened: its folder is missing, or its
    // index cannot be opened. The window says so in place of the gallery.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged)
    Q_PROPERTY(bool folderMissing READ folderMissing NOTIFY unavailableChanged)
    Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY unavailableChanged)
    Q_PROPERTY(QString unavailablePath READ unavailablePath NOTIFY unavailableChanged)
    // Set once when libraries.json held entries that could not be read (and
    // were kept aside in a copy); empty otherwise.
    Q_PROPERTY(QString listNotice READ listNotice NOTIFY listNoticeChanged)

public:
    static inline const QString listFileName = QStringLiteral("libraries.json");
    // How often a missing library folder is looked for again.
    static constexpr std::chrono::milliseconds missingFolderPollInterval{2000};
    // How long a finished db.json import stays shown.
    static constexpr std::chrono::milliseconds importCompleteShownFor{4000};

    // Loads the list from `appSupportPath` (by default the "Lumivane" folder
    // of the user's data directory) and activates the library opened last.
    // With a `firstScanHold`, the first scan of a library opened waits until
    // releaseScans() or until that long has passed: at start-up the window
    // draws its first screen before the folder is read.
    explicit LibraryManager(QString appSupportPath = {}, QObject *parent = nullptr,
                            std::chrono::milliseconds firstScanHold = {});
    ~LibraryManager() override;

    static QString defaultAppSupportPath();

    const QList<Library> &libraries() const { return m_libraries; }
    const std::optional<Library> &activeLibrary() const { return m_activeLibrary; }
    const ImportState &importState() const { return m_importState; }
    const std::shared_ptr<DatabaseService> &database() const { return m_database; }
    const std::shared_ptr<ScannerService> &scanner() const { return m_scanner; }
    const std::shared_ptr<ThumbnailService> &thumbnails() const { return m_thumbnails; }
    const std::shared_ptr<ThumbnailLoader> &thumbnailLoader() const { return m_thumbnailLoader; }
    const std::shared_ptr<FileWatcher> &fileWatcher() const { return m_fileWatcher; }
    const QString &securityScopedURL() const { return m_securityScopedURL; }
    const QString &appSupportURL() const { return m_appSupportURL; }
    LibraryHealth *health() { return &m_health; }
    bool unavailable() const { return m_unavailable.has_value(); }
    bool folderMissing() const { return m_unavailable && m_unavailable->folderMissing; }
    QString unavailableMessage() const { return m_unavailable ? m_unavailable->message : QString(); }
    QString unavailablePath() const { return m_unavailable ? m_unavailable->path : QString(); }
    const QString &listNotice() const { return m_listNotice; }

    // Appends a library for the folder, saves the list and activates it. Fails
    // when the folder cannot be bookmarked (it does not exist).
    VoidResult addLibrary(const QString &name, const QString &path);
    // The folder named on the command line: its library made active, added
    // first when no library is that folder yet.
    VoidResult openFolder(const QString &path);
    // Makes the library active. Never fails: problems are logged.
    void activateLibrary(Library library);
    // Forgets the library (deactivating it first if active); files stay.
    Q_INVOKABLE void removeLibrary(const QString &id);
    // Activates the listed library with this id; nothing for an unknown one.
    Q_INVOKABLE void activateLibraryWithId(const QString &id);
    // Where the active library's folder went: the library keeps its id, name,
    // tags and hidden items (its index is in the folder) and opens there.
    VoidResult locateLibrary(const QString &path);
    Q_INVOKABLE void locateLibrary(const QUrl &folder);
    Q_INVOKABLE void dismissListNotice();
    // Opens the active library again (after its index could not be opened).
    Q_INVOKABLE void retryActivation();
    // Lets a first scan held since construction run; later ones no longer wait.
    void releaseScans();
    // The gallery's "Scan": a rescan of the active folder; its outcome is not shown.
    Q_INVOKABLE void rescan();
    // The active library's folder as a URL, for the screens' pictures.
    Q_PROPERTY(QUrl activeFolderUrl READ activeFolderUrl NOTIFY activeLibraryChanged)
    QUrl activeFolderUrl() const;
    // The overlay's dismiss action: the import state back to none.
    Q_INVOKABLE void dismissImportState();
    // The import's progress as the overlay shows it (the screenshot tool
    // shows each card this way).
    void setImportState(const ImportState &state);
    QVariantList libraryEntries() const;
    QVariantMap activeLibraryEntry() const;  // empty when none is active
    QString activeLibraryId() const { return m_activeLibrary ? m_activeLibrary->id : QString(); }
    // Adds the folder the user chose in the screen's folder dialog; a failure
    // is logged.
    Q_INVOKABLE void showAddLibraryPanel(const QUrl &folder);
    // The folder of a library that need not be active.
    QString resolveLibraryURL(const Library &library) const;
    // Moves items of the active library to another one: copies their files,
    // indexes them there with their tags and hidden flags, then deletes the
    // sources and rescans. Items whose image name the target has are skipped.
    QCoro::Task<Result<MoveResult>> moveItems(QList<MediaItem> items, Library target);

signals:
    void librariesChanged();
    void activeLibraryChanged();
    void importStateChanged();
    void databaseChanged();
    void scannerChanged();
    void thumbnailsChanged();
    void thumbnailLoaderChanged();
    void fileWatcherChanged();
    void securityScopedURLChanged();
    void unavailableChanged();
    void listNoticeChanged();

protected:
    // Takes over tags from a db.json beside a folder seen for the first time;
    // run once its first scan has succeeded, while its database says the
    // import is pending. Clears that mark once the import has run, found
    // nothing to do, or met a file it cannot read; a database failure leaves
    // it for the next activation.
    virtual QCoro::Task<> importDbJson(QString libraryURL, std::shared_ptr<DatabaseService> database);

private:
    struct Unavailable
    {
        bool folderMissing = false;
        QString message;
        QString path;
        bool operator==(const Unavailable &) const = default;
    };

    std::function<void(int)> importProgressReporter(int total);
    void finishImport(const ImportState &complete);
    void loadLibraries();
    void saveLibraries();
    void deactivate();
    void releaseServices();
    void becomeUnavailable(Library library, bool folderMissing, QString message, QString path);
    void setUnavailable(std::optional<Unavailable> unavailable);
    void watchHealth(const std::shared_ptr<DatabaseService> &database, const std::shared_ptr<ScannerService> &scanner,
                     const QString &folder);
    void checkHealth();
    void stopWatcher();
    void releaseFolderAccess();
    QCoro::Task<> runFirstScan(std::shared_ptr<ScannerService> scanner, std::shared_ptr<FileWatcher> watcher,
                               QString folder, std::shared_ptr<DatabaseService> database);
    QVariant activeLibraryValue() const;

    template <typename T>
    void publish(T &field, T value, void (LibraryManager::*changed)());

    QList<Library> m_libraries;
    std::optional<Library> m_activeLibrary;
    ImportState m_importState;
    std::shared_ptr<DatabaseService> m_database;
    std::shared_ptr<ScannerService> m_scanner;
    std::shared_ptr<ThumbnailService> m_thumbnails;
    std::shared_ptr<ThumbnailLoader> m_thumbnailLoader;
    std::shared_ptr<FileWatcher> m_fileWatcher;
    QString m_securityScopedURL;
    const QString m_appSupportURL;
    LibraryHealth m_health;
    std::optional<Unavailable> m_unavailable;
    QTimer m_missingFolderPoll;
    // Runs while first scans are held; the active library's waits here.
    QTimer m_scanHoldLimit;
    std::function<void()> m_heldFirstScan;
    QString m_listNotice;
    // The list file held entries that were skipped: it is kept aside before
    // the first write replaces it.
    bool m_listNeedsBackup = false;
};
