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

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

LibraryManager::LibraryManager(QString appSupportPath, QObject *parent)
    : QObject(parent)
    , m_appSupportURL(appSupportPath.isEmpty() ? defaultAppSupportPath() : std::move(appSupportPath))
{
    QDir().mkpath(m_appSupportURL);  // a failure shows as an unsaved list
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
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file that does not decode is left as it is until the list changes.
    std::optional<QList<Library>> loaded = decodeLibraries(file.readAll());
    if (!loaded)
        return;
    publish(m_libraries, *loaded, &LibraryManager::librariesChanged);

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

void LibraryManager::saveLibraries() const
{
    // Written whole into a new file that then replaces the old one, so a crash
    // never leaves half a list. Failures are not reported.
    QSaveFile file(QDir(m_appSupportURL).filePath(listFileName));
    if (file.open(QIODevice::WriteOnly) && file.write(encodeLibraries(m_libraries)) >= 0)
        file.commit();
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
    (void)addLibrary(QFileInfo(path).fileName(), path);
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

    // 4-5. The database. One created now records that the folder's db.json
    // import is still to run; the mark stays until it has run, so an import
    // cut short by a crash runs again at the next activation.
    const QString databasePath = QDir(folder).filePath(DatabaseService::fileName);
    Result<std::shared_ptr<DatabaseService>> opened =
        DatabaseService::open(databasePath, DatabaseService::FirstImport::pending);
    if (!opened) {
        logLine(QStringLiteral("Failed to activate library: ") + opened.error().description());
        return;
    }
    std::shared_ptr<DatabaseService> database = *opened;

    // 6-8. The services, published in this order.
    auto scanner = std::make_shared<ScannerService>(folder, database);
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

    // 13. The first scan, not awaited here.
    runFirstScan(scanner, watcher, folder, database);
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

// (Built outside the coroutine below: GCC 12 miscompiles braced
// initialisers in coroutine bodies.)
Error noActiveLibrary()
{
    return Error{QStringLiteral("LibraryManager"), 1, QStringLiteral("No active library")};
}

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
        co_return fail(noActiveLibrary());

    const FolderAccess targetAccess(resolveLibraryURL(target));
    const QString targetFolder = targetAccess.path;
    const QString sourceFolder = scanner->mediaDirectory();

    QList<MoveFiles::ItemMetadata> metadata;
    for (const MediaItem &item : items) {
        const Result<QStringList> tags = co_await database->getTagsForMedia(item.id);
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
        targetIds.insert(row.filename, row.id);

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

void LibraryManager::deactivate()
{
    stopWatcher();
    publish(m_fileWatcher, {}, &LibraryManager::fileWatcherChanged);
    publish(m_database, {}, &LibraryManager::databaseChanged);
    publish(m_scanner, {}, &LibraryManager::scannerChanged);
    publish(m_thumbnails, {}, &LibraryManager::thumbnailsChanged);
    publish(m_thumbnailLoader, {}, &LibraryManager::thumbnailLoaderChanged);
    publish(m_activeLibrary, {}, &LibraryManager::activeLibraryChanged);
    releaseFolderAccess();
}
