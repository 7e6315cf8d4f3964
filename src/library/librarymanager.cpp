#include "library/librarymanager.h"

#include "library/bookmarks.h"
#include "library/dbjsonimporter.h"
#include "library/filewatcher.h"
#include "library/scannerservice.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"
#include "shared/log.h"
#include "shared/timestamps.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

Error noActiveLibraryError()
{
    return Error{QStringLiteral("LibraryManager"), 1, QStringLiteral("No active library")};
}

} // namespace

LibraryManager::LibraryManager(QString appSupportPath, QObject *parent, std::chrono::milliseconds firstScanHold)
    : QObject(parent)
    , m_appSupportURL(appSupportPath.isEmpty() ? defaultAppSupportPath() : std::move(appSupportPath))
{
    // Scans are held while the hold's limit runs.
    if (firstScanHold.count() > 0) {
        m_scanHoldLimit.setSingleShot(true);
        connect(&m_scanHoldLimit, &QTimer::timeout, this, &LibraryManager::releaseScans);
        m_scanHoldLimit.start(firstScanHold);
    }
    QDir().mkpath(m_appSupportURL);  // a failure shows as an unsaved list
    m_missingFolderPoll.setInterval(missingFolderPollInterval);
    connect(&m_missingFolderPoll, &QTimer::timeout, this, [this] {
        // Back (a drive mounted again, a folder renamed back): the folder
        // with the library's index in it.
        if (m_activeLibrary && m_unavailable && m_unavailable->folderMissing
            && QFileInfo::exists(QDir(m_unavailable->path).filePath(DatabaseService::fileName)))
            activateLibrary(*m_activeLibrary);
    });
    m_health.setRecheck([this] { checkHealth(); });
    loadLibraries();
}

LibraryManager::~LibraryManager()
{
    stopWatcher();
}

QString LibraryManager::defaultAppSupportPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Lumivane"));
}

template <typename T>
void LibraryManager::publish(T &field, T value, void (LibraryManager::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

QVariant LibraryManager::activeLibraryValue() const
{
    return m_activeLibrary ? QVariant::fromValue(*m_activeLibrary) : QVariant();
}

void LibraryManager::setImportState(const ImportState &state)
{
    publish(m_importState, state, &LibraryManager::importStateChanged);
}

void LibraryManager::loadLibraries()
{
    QFile file(QDir(m_appSupportURL).filePath(listFileName));
    if (!file.exists())
        return;
    // Every entry that can be read is; the others are left out, and the file
    // as it was is kept aside before the list is next written.
    DecodedLibraries decoded;
    if (file.open(QIODevice::ReadOnly))
        decoded = decodeLibraries(file.readAll());
    else
        decoded.unreadable = 1;
    if (decoded.unreadable > 0) {
        m_listNeedsBackup = true;
        m_listNotice = decoded.libraries.isEmpty()
                           ? QStringLiteral("The list of libraries could not be read.")
                           : QStringLiteral("The list of libraries is damaged: %1 of its entries could not be read "
                                            "whole.")
                                 .arg(decoded.unreadable);
        logLine(QStringLiteral("LibraryManager: %1 (%2)").arg(m_listNotice, file.fileName()));
    }
    publish(m_libraries, decoded.libraries, &LibraryManager::librariesChanged);

    // The most recently opened first; never opened counts as the distant past,
    // and equal dates keep the list order.
    QList<Library> byRecency = m_libraries;
    std::stable_sort(byRecency.begin(), byRecency.end(), [](const Library &a, const Library &b) {
        return a.lastOpened.value_or(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2))
               > b.lastOpened.value_or(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2));
    });
    if (!byRecency.isEmpty())
        activateLibrary(byRecency.first());
}

void LibraryManager::saveLibraries()
{
    const QString path = QDir(m_appSupportURL).filePath(listFileName);
    if (m_listNeedsBackup) {
        const QString kept =
            path + QStringLiteral(".bad-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(path, kept)) {
            // Never written over before it is kept: the list stays as it is
            // on disk, and the changes in memory only.
            logLine(QStringLiteral("LibraryManager: failed to keep the unreadable library list as ") + kept);
            return;
        }
        m_listNeedsBackup = false;
        m_listNotice += QStringLiteral(" The original list was kept as %1.").arg(kept);
        emit listNoticeChanged();
        logLine(QStringLiteral("LibraryManager: kept the unreadable library list as ") + kept);
    }
    // Written whole into a new file that then replaces the old one, so a crash
    // never leaves half a list.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(encodeLibraries(m_libraries)) >= 0 && file.commit())
        return;
    logLine(QStringLiteral("LibraryManager: failed to save the library list: %1 (%2)").arg(file.errorString(), path));
}

void LibraryManager::dismissListNotice()
{
    if (m_listNotice.isEmpty())
        return;
    m_listNotice.clear();
    emit listNoticeChanged();
}

VoidResult LibraryManager::addLibrary(const QString &name, const QString &path)
{
    Result<QByteArray> bookmark = Bookmarks::create(path);
    if (!bookmark)
        return fail(bookmark.error());
    const Library library{newUuidString(), name, QFileInfo(path).absoluteFilePath(), *bookmark,
                          QDateTime::currentDateTimeUtc()};
    QList<Library> libraries = m_libraries;
    libraries.append(library);
    publish(m_libraries, libraries, &LibraryManager::librariesChanged);
    saveLibraries();
    activateLibrary(library);
    return {};
}

void LibraryManager::showAddLibraryPanel(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;  // cancelled, or not a folder on this machine
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (const VoidResult added = addLibrary(QFileInfo(path).fileName(), path); !added)
        logLine(QStringLiteral("LibraryManager: failed to add the library %1: %2").arg(path, added.error().description()));
}

QString LibraryManager::resolveLibraryURL(const Library &library) const
{
    if (library.bookmarkData)
        if (const auto resolved = Bookmarks::resolve(*library.bookmarkData))
            return resolved->path;
    return library.path;
}

void LibraryManager::stopWatcher()
{
    if (m_fileWatcher)
        m_fileWatcher->stop();
}

void LibraryManager::releaseFolderAccess()
{
    if (!m_securityScopedURL.isEmpty())
        Bookmarks::stopAccessing(m_securityScopedURL);
    publish(m_securityScopedURL, QString(), &LibraryManager::securityScopedURLChanged);
}

void LibraryManager::activateLibrary(Library library)
{
    // 1-2. The previous folder stops being watched and accessed.
    stopWatcher();
    releaseFolderAccess();

    // 3. Where the folder is now.
    QString folder = library.path;
    if (library.bookmarkData) {
        if (const auto resolved = Bookmarks::resolve(*library.bookmarkData)) {
            if (!Bookmarks::startAccessing(resolved->path))
                logLine(QStringLiteral("Warning: startAccessingSecurityScopedResource returned false for ")
                        + resolved->path);
            publish(m_securityScopedURL, resolved->path, &LibraryManager::securityScopedURLChanged);
            folder = resolved->path;
            if (resolved->isStale) {
                const Result<QByteArray> renewed = Bookmarks::create(resolved->path);
                const auto entry = std::find_if(m_libraries.begin(), m_libraries.end(),
                                                [&](const Library &l) { return l.id == library.id; });
                if (renewed && entry != m_libraries.end()) {
                    entry->bookmarkData = *renewed;
                    emit librariesChanged();
                    saveLibraries();
                }
            }
        } else {
            logLine(QStringLiteral("Warning: Failed to resolve bookmark for ") + library.path);
        }
    }

    // A folder that is not there (renamed, deleted, its drive unmounted) is
    // never created anew: the library says so, and is looked for again.
    if (!QFileInfo(folder).isDir()) {
        const QString message = QStringLiteral("The folder of this library is missing");
        logLine(QStringLiteral("Failed to activate library: %1: %2").arg(message, folder));
        becomeUnavailable(std::move(library), true, message, folder);
        return;
    }

    // 4-5. The database. One created now records that the folder's db.json
    // import is still to run; the mark stays until it has run, so an import
    // cut short by a crash runs again at the next activation.
    const QString databasePath = QDir(folder).filePath(DatabaseService::fileName);
    Result<std::shared_ptr<DatabaseService>> opened =
        DatabaseService::open(databasePath, DatabaseService::FirstImport::pending);
    if (!opened) {
        logLine(QStringLiteral("Failed to activate library: ") + opened.error().description());
        const LibraryHealth::Problem problem = LibraryHealth::classify(opened.error(), folder);
        // (An index that exists opens for reading on a read-only folder: only
        // one still to be made fails there.)
        const QString message =
            problem == LibraryHealth::Problem::failed
                ? QStringLiteral("The library's index could not be opened: ") + opened.error().description()
            : problem == LibraryHealth::Problem::readOnly
                ? QStringLiteral("This library's folder is read-only: its index cannot be made there.")
                : LibraryHealth::describe(problem, opened.error());
        becomeUnavailable(std::move(library), false, message, databasePath);
        return;
    }
    std::shared_ptr<DatabaseService> database = *opened;
    setUnavailable(std::nullopt);

    // 6-8. The services, published in this order.
    auto scanner = std::make_shared<ScannerService>(folder, database);
    watchHealth(database, scanner, folder);
    auto thumbnails = std::make_shared<ThumbnailService>(folder);
    auto thumbnailLoader = std::make_shared<ThumbnailLoader>(thumbnails);
    publish(m_database, database, &LibraryManager::databaseChanged);
    publish(m_scanner, scanner, &LibraryManager::scannerChanged);
    publish(m_thumbnails, thumbnails, &LibraryManager::thumbnailsChanged);
    publish(m_thumbnailLoader, thumbnailLoader, &LibraryManager::thumbnailLoaderChanged);

    // 9-10. Active, and remembered as opened now (the published value keeps
    // the date it came with).
    // Announced even when the same library is opened again: its services are new.
    const QString id = library.id;
    m_activeLibrary = std::move(library);
    emit activeLibraryChanged();
    for (Library &entry : m_libraries)
        if (entry.id == id)
            entry.lastOpened = QDateTime::currentDateTimeUtc();
    emit librariesChanged();
    saveLibraries();

    // 11-12. Watch the folder. The handler starts a scan in the background
    // and, once it has ended, asks for a follow-up scan when it could not take
    // everything yet (files still being written, the trigger fell into the
    // scanner's cooldown, or the scan failed). Nothing waits for the scan, so
    // stopping the watcher never waits for it either.
    auto watcher = std::make_shared<FileWatcher>(folder, 500ms, FileWatcher::Handler([scanner] {
        return scanner->scan().then([scanner](const Result<ScanResult> &) { return scanner->followUpDelay(); });
    }));
    watcher->setIgnoredNamePrefixes({DatabaseService::fileName});
    watcher->start();
    publish(m_fileWatcher, watcher, &LibraryManager::fileWatcherChanged);

    // 13. The first scan, not awaited here (nor run yet while scans are held).
    std::function<void()> firstScan = [this, scanner, watcher, folder, database] {
        runFirstScan(scanner, watcher, folder, database);
    };
    if (m_scanHoldLimit.isActive())
        m_heldFirstScan = std::move(firstScan);
    else
        firstScan();
    checkHealth();  // a read-only folder shows before a change fails
}

void LibraryManager::watchHealth(const std::shared_ptr<DatabaseService> &database,
                                 const std::shared_ptr<ScannerService> &scanner, const QString &folder)
{
    m_health.reset(folder, database->path());
    const auto databaseReport = m_health.reporter(LibraryHealth::Source::database);
    database->connection().setFailureListener([databaseReport](const Error &error) { databaseReport(error); });
    const auto scanReport = m_health.reporter(LibraryHealth::Source::scan);
    scanner->setOnScanEnded([scanReport, folder, self = QPointer<LibraryManager>(this),
                             weakScanner = std::weak_ptr<ScannerService>(scanner)](const Result<ScanResult> &result) {
        if (result) {
            scanReport(std::nullopt);
            return;
        }
        scanReport(result.error());
        if (LibraryHealth::classify(result.error(), folder) != LibraryHealth::Problem::missingFolder)
            return;
        // The folder went away while the library was open.
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakScanner, folder] {
                const auto scanner = weakScanner.lock();
                if (!self || !scanner || self->m_scanner != scanner || !self->m_activeLibrary)
                    return;
                const QString message = QStringLiteral("The folder of this library is missing");
                logLine(QStringLiteral("LibraryManager: %1: %2").arg(message, folder));
                self->becomeUnavailable(*self->m_activeLibrary, true, message, folder);
            },
            Qt::QueuedConnection);
    });
}

void LibraryManager::checkHealth()
{
    if (const std::shared_ptr<DatabaseService> database = m_database) {
        const bool checksIntegrity = m_health.has(LibraryHealth::Problem::damaged);
        database->checkHealth(checksIntegrity)
            .then(this, [this, database, report = m_health.checkReporter(checksIntegrity)](
                            const Result<DatabaseService::Health> &health) {
                if (!health)
                    return;
                report(health->writeError, health->damage);
                // A file that was read-only when it was opened (a read-only
                // mount) and can be written now: opened again to write.
                const QString folder = QFileInfo(database->path()).path();
                if (health->openedReadOnly && m_database == database && m_activeLibrary
                    && ::access(QFile::encodeName(database->path()).constData(), W_OK) == 0
                    && ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
                    activateLibrary(*m_activeLibrary);
            });
    }
    if (m_scanner && m_health.hasProblemFrom(LibraryHealth::Source::scan))
        m_scanner->scan();  // runs on by itself; its outcome reaches the health
}

void LibraryManager::becomeUnavailable(Library library, bool folderMissing, QString message, QString path)
{
    releaseServices();
    m_health.reset({}, {});
    m_activeLibrary = std::move(library);
    setUnavailable(Unavailable{folderMissing, std::move(message), std::move(path)});
    emit activeLibraryChanged();
}

void LibraryManager::setUnavailable(std::optional<Unavailable> unavailable)
{
    if (unavailable && unavailable->folderMissing)
        m_missingFolderPoll.start();
    else
        m_missingFolderPoll.stop();
    if (m_unavailable == unavailable)
        return;
    m_unavailable = std::move(unavailable);
    emit unavailableChanged();
}

VoidResult LibraryManager::locateLibrary(const QString &path)
{
    if (!m_activeLibrary)
        return fail(noActiveLibraryError());
    Result<QByteArray> bookmark = Bookmarks::create(path);
    if (!bookmark)
        return fail(bookmark.error());
    Library located = *m_activeLibrary;
    located.path = QFileInfo(path).absoluteFilePath();
    located.bookmarkData = *bookmark;
    for (Library &entry : m_libraries)
        if (entry.id == located.id)
            entry = located;
    emit librariesChanged();
    saveLibraries();
    activateLibrary(located);
    return {};
}

void LibraryManager::locateLibrary(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;  // cancelled
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (const VoidResult located = locateLibrary(path); !located)
        logLine(QStringLiteral("LibraryManager: failed to locate the library at %1: %2")
                    .arg(path, located.error().description()));
}

void LibraryManager::retryActivation()
{
    if (m_activeLibrary)
        activateLibrary(*m_activeLibrary);
}

QCoro::Task<> LibraryManager::runFirstScan(std::shared_ptr<ScannerService> scanner,
                                           std::shared_ptr<FileWatcher> watcher, QString folder,
                                           std::shared_ptr<DatabaseService> database)
{
    QPointer<LibraryManager> self(this);
    const Result<ScanResult> scanned = co_await scanner->scan();
    // Files still being written when the library opened get their scan later,
    // as after a change the watcher saw.
    if (const auto delay = scanner->followUpDelay())
        watcher->scheduleChange(*delay);
    if (!self || !scanned)
        co_return;
    const Result<bool> pending = co_await database->isFirstImportPending();
    if (!self || !pending || !*pending)
        co_return;
    co_await importDbJson(folder, database);
}

namespace {

// Reads and decodes a db.json file on the background executor.
QFuture<Result<DbJsonDatabase>> readDbJson(const QString &path)
{
    return QtConcurrent::run([path]() -> Result<DbJsonDatabase> {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return fail(Error{QStringLiteral("FileSystem"), int(in.error()), in.errorString()});
        return DbJsonDatabase::decode(in.readAll());
    });
}

} // namespace

std::function<void(int)> LibraryManager::importProgressReporter(int total)
{
    // Called on the database's thread; shown on this one, in order.
    return [this, guard = QPointer<LibraryManager>(this), total](int written) {
        QMetaObject::invokeMethod(
            guard.data(),
            [this, guard, written, total] {
                if (guard)
                    setImportState(ImportState::importing(written, total));
            },
            Qt::QueuedConnection);
    };
}

void LibraryManager::finishImport(const ImportState &complete)
{
    setImportState(complete);
    QTimer::singleShot(importCompleteShownFor, this, [this] {
        if (m_importState.kind == ImportState::Kind::complete)
            setImportState({});
    });
}

// (Lambdas stay out of this coroutine's body: GCC 12 miscompiles some of them.)
QCoro::Task<> LibraryManager::importDbJson(QString libraryURL, std::shared_ptr<DatabaseService> database)
{
    const std::optional<QString> file = DbJsonImporter::findDbJson(libraryURL);
    if (!file) {
        co_await database->clearFirstImportPending();  // nothing to take over
        co_return;
    }
    QPointer<LibraryManager> self(this);

    const Result<DbJsonDatabase> decoded = co_await readDbJson(*file);
    if (!self)
        co_return;
    if (!decoded) {
        setImportState(ImportState::failed(decoded.error().description()));
        co_await database->clearFirstImportPending();  // reading it again would fail again
        co_return;
    }

    const Result<QList<MediaItem>> stored = co_await database->getAllMedia();
    if (!self)
        co_return;
    if (!stored) {
        setImportState(ImportState::failed(stored.error().description()));
        co_return;
    }
    const DbJsonImporter::Matches matches = DbJsonImporter::match(*decoded, *stored);
    if (matches.items.isEmpty()) {
        co_await database->clearFirstImportPending();
        co_return;
    }

    const int total = int(matches.items.size());
    setImportState(ImportState::importing(0, total));
    const VoidResult written = co_await database->importDbJsonData(matches.items, importProgressReporter(total));
    if (!self)
        co_return;
    if (!written) {
        setImportState(ImportState::failed(written.error().description()));
        co_return;
    }
    // Cleared only now: a crash before this point imports again (tags are
    // inserted or ignored and hidden is only ever set, so that is safe).
    co_await database->clearFirstImportPending();
    if (!self)
        co_return;
    finishImport(ImportState::complete(total, matches.tags, matches.hidden));
}

namespace {

// Holds access to a folder for the length of a scope.
struct FolderAccess
{
    explicit FolderAccess(QString path)
        : path(std::move(path))
        , started(Bookmarks::startAccessing(this->path))
    {
    }
    ~FolderAccess()
    {
        if (started)
            Bookmarks::stopAccessing(path);
    }
    QString path;
    bool started;
};

MoveFiles::ItemMetadata itemMetadata(const MediaItem &item, const QStringList &tags)
{
    return MoveFiles::ItemMetadata{item, tags};
}

QFuture<Result<MoveFiles::Copied>> copyInBackground(QString source, QString target,
                                                     QList<MoveFiles::ItemMetadata> items)
{
    return QtConcurrent::run(MoveFiles::copyItems, source, target, items);
}

QFuture<void> deleteInBackground(QString source, QList<MoveFiles::ItemMetadata> items,
                                 QList<MoveFiles::MovedEntry> moved)
{
    return QtConcurrent::run(MoveFiles::deleteSources, source, items, moved);
}

} // namespace

QCoro::Task<Result<MoveResult>> LibraryManager::moveItems(QList<MediaItem> items, Library target)
{
    const std::shared_ptr<DatabaseService> database = m_database;
    const std::shared_ptr<ScannerService> scanner = m_scanner;
    if (!database || !scanner)
        co_return fail(noActiveLibraryError());  // (made outside: GCC 12 miscompiles braced initialisers in coroutines)

    const FolderAccess targetAccess(resolveLibraryURL(target));
    const QString targetFolder = targetAccess.path;
    const QString sourceFolder = scanner->mediaDirectory();

    QList<MoveFiles::ItemMetadata> metadata;
    for (const MediaItem &item : items) {
        const Result<QStringList> tags = co_await database->getTagsForMedia(item.id());
        if (!tags)
            co_return fail(tags.error());
        metadata.append(itemMetadata(item, *tags));
    }

    const Result<MoveFiles::Copied> copied = co_await copyInBackground(sourceFolder, targetFolder, metadata);
    if (!copied)
        co_return fail(copied.error());
    MoveResult result;
    result.moved = int(copied->moved.size());
    result.skipped = copied->skipped;
    if (copied->moved.isEmpty())
        co_return result;

    // The target, indexed by a database and scanner of its own for this move.
    const Result<std::shared_ptr<DatabaseService>> opened =
        DatabaseService::open(QDir(targetFolder).filePath(DatabaseService::fileName));
    if (!opened)
        co_return fail(opened.error());
    const std::shared_ptr<DatabaseService> targetDatabase = *opened;
    const auto targetScanner = std::make_shared<ScannerService>(targetFolder, targetDatabase);
    if (const Result<ScanResult> scanned = co_await targetScanner->scan(); !scanned)
        co_return fail(scanned.error());
    const Result<QList<MediaItem>> targetRows = co_await targetDatabase->getAllMedia();
    if (!targetRows)
        co_return fail(targetRows.error());
    QHash<QString, QString> targetIds;
    for (const MediaItem &row : *targetRows)
        targetIds.insert(row.filename(), row.id());

    for (const MoveFiles::MovedEntry &entry : copied->moved) {
        const QString id = targetIds.value(entry.filename);
        if (id.isEmpty())
            continue;  // the target's scan did not take it
        if (!entry.tags.isEmpty()) {
            const QStringList ids(id);
            if (const VoidResult tagged = co_await targetDatabase->bulkUpdateTags(ids, TagAction::add, entry.tags);
                !tagged)
                co_return fail(tagged.error());
            result.tagsPreserved += int(entry.tags.size());
        }
        if (entry.hidden) {
            if (const auto hidden = co_await targetDatabase->updateMediaItem(id, true); !hidden)
                co_return fail(hidden.error());
        }
    }

    co_await deleteInBackground(sourceFolder, metadata, copied->moved);
    // Indexed again now, cooldown or not, so the source rows are gone when the
    // move reports back; its outcome does not matter here.
    co_await scanner->scanNow();
    co_return result;
}

VoidResult LibraryManager::openFolder(const QString &path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const Library &library : m_libraries) {
        if (!wanted.isEmpty() && QFileInfo(resolveLibraryURL(library)).canonicalFilePath() == wanted) {
            if (activeLibraryId() != library.id)
                activateLibrary(library);
            return {};
        }
    }
    const QString folder = wanted.isEmpty() ? QDir::cleanPath(path) : wanted;
    return addLibrary(QFileInfo(folder).fileName(), folder);
}

void LibraryManager::activateLibraryWithId(const QString &id)
{
    for (const Library &library : m_libraries) {
        if (library.id == id) {
            activateLibrary(library);
            return;
        }
    }
}

void LibraryManager::rescan()
{
    if (m_scanner)
        m_scanner->scan();  // runs on by itself
}

QUrl LibraryManager::activeFolderUrl() const
{
    return m_activeLibrary ? QUrl::fromLocalFile(m_scanner ? m_scanner->mediaDirectory() : m_activeLibrary->path)
                           : QUrl();
}

void LibraryManager::dismissImportState()
{
    setImportState({});
}

namespace {

QVariantMap entryOf(const Library &library)
{
    return {{QStringLiteral("id"), library.id}, {QStringLiteral("name"), library.name},
            {QStringLiteral("path"), library.path}};
}

} // namespace

QVariantList LibraryManager::libraryEntries() const
{
    QVariantList entries;
    for (const Library &library : m_libraries)
        entries.append(entryOf(library));
    return entries;
}

QVariantMap LibraryManager::activeLibraryEntry() const
{
    return m_activeLibrary ? entryOf(*m_activeLibrary) : QVariantMap();
}

void LibraryManager::removeLibrary(const QString &id)
{
    QList<Library> libraries = m_libraries;
    libraries.removeIf([&](const Library &l) { return l.id == id; });
    publish(m_libraries, libraries, &LibraryManager::librariesChanged);
    if (m_activeLibrary && m_activeLibrary->id == id)
        deactivate();
    saveLibraries();
}

void LibraryManager::releaseScans()
{
    m_scanHoldLimit.stop();
    if (const std::function<void()> firstScan = std::exchange(m_heldFirstScan, {}))
        firstScan();
}

void LibraryManager::releaseServices()
{
    m_heldFirstScan = {};  // the next library opened gets a first scan of its own
    stopWatcher();
    publish(m_fileWatcher, {}, &LibraryManager::fileWatcherChanged);
    publish(m_database, {}, &LibraryManager::databaseChanged);
    publish(m_scanner, {}, &LibraryManager::scannerChanged);
    publish(m_thumbnails, {}, &LibraryManager::thumbnailsChanged);
    publish(m_thumbnailLoader, {}, &LibraryManager::thumbnailLoaderChanged);
}

void LibraryManager::deactivate()
{
    releaseServices();
    m_health.reset({}, {});
    setUnavailable(std::nullopt);
    publish(m_activeLibrary, {}, &LibraryManager::activeLibraryChanged);
    releaseFolderAccess();
}
