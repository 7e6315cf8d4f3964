#pragma once

#include "shared/error.h"
#include "store/itemtags.h"
#include "store/mediaitem.h"
#include "store/observation.h"
#include "store/scanrows.h"
#include "store/tags.h"
#include "store/usersettings.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;

// One tag row of an item, as stored.
struct TagRow
{
    QString tag;
    QString createdAt;
    QString updatedAt;
    bool operator==(const TagRow &) const = default;
};

// An item's media row with its tag rows, read before the row is deleted:
// what putting the item back exactly as it was needs.
struct RemovedMedia
{
    MediaItem item;
    QList<TagRow> tags;  // by tag, ascending
    bool operator==(const RemovedMedia &) const = default;
};

// What one matched db.json entry brings to an item.
struct DbJsonImportItem
{
    QString id;
    QStringList tags;
    bool hidden = false;
    bool operator==(const DbJsonImportItem &) const = default;
};

// The database of one library folder (".image-library.db"): one connection,
// every operation serialised on it and awaited by the caller. Shared by its
// holders (the library manager, scanners, view models) through shared_ptr.
class DatabaseService
{
public:
    static inline const QString fileName = QStringLiteral(".image-library.db");

    // Whether a database created by open() records that the db.json import of
    // its library is still to run (see isFirstImportPending()).
    enum class FirstImport { none, pending };

    // Opens or creates the file, switches foreign keys on and applies the
    // migrations. Blocks until done.
    static Result<std::shared_ptr<DatabaseService>> open(const QString &path, FirstImport firstImport = FirstImport::none);
    ~DatabaseService();

    const QString &path() const;

    // Every media row, in no particular order.
    QFuture<Result<QList<MediaItem>>> getAllMedia();
    // Makes the media table hold exactly `items` in one transaction: rows of ids
    // not in the list are deleted (with their tags), new ids are inserted whole.
    // A row that stays gets only what a scan reads from the folder (paths,
    // extension, sizes, video); its name, dates and hidden flag stay as stored,
    // so that a change another writer made meanwhile is kept.
    QFuture<VoidResult> setMedia(QList<MediaItem> items);
    // A scan's view of the media rows, in no particular order.
    QFuture<Result<StoredScanRows>> getScannedRows();
    // A scan's changes in one transaction. Rows the scan left alone are not
    // touched, so a change another writer made meanwhile is kept; an update or
    // removal of a row that is gone by then changes nothing.
    QFuture<VoidResult> applyScan(ScanChanges changes);
    // One row by id; nothing when there is none.
    QFuture<Result<std::optional<MediaItem>>> getMedia(QString id);
    // Sets the hidden flag of one row; nothing when no row has that id.
    QFuture<Result<std::optional<MediaItem>>> updateMediaItem(QString id, bool hidden);
    // Sets the hidden flag of every listed row that exists, in one transaction.
    QFuture<VoidResult> setHidden(QStringList ids, bool hidden);

    // The rows of these ids with their tag rows, in the order of `ids`; ids
    // with no row are left out.
    QFuture<Result<QList<RemovedMedia>>> snapshotMedia(QStringList ids);
    // Deletes the rows of these ids with their tags in one transaction, and
    // gives them as they were just before (ids with no row are left out).
    QFuture<Result<QList<RemovedMedia>>> deleteMedia(QStringList ids);
    // Puts removed rows back in one transaction, with their ids, dates,
    // hidden flags and tag rows as they were. A row that holds the same file
    // name by then (a scan that found the file back first gave it a new id)
    // or the same id is replaced by the one put back.
    QFuture<VoidResult> restoreMedia(QList<RemovedMedia> rows);

    // All media rows, newest fileDate first: now, and after each committed
    // change of the media table, on `context`'s thread.
    using MediaCallback = std::function<void(const Result<QList<MediaItem>> &)>;
    DatabaseObservation observeMedia(QObject *context, MediaCallback onChange);

    // The tags of one item, ascending.
    QFuture<Result<QStringList>> getTagsForMedia(QString id);
    // Every item's tags, ascending; items without tags are absent.
    QFuture<Result<ItemTags>> getAllMediaTags();
    // Every distinct tag, most used first, then by name.
    QFuture<Result<QList<TagInfo>>> getAllTags();
    // Adds or removes the (normalised) tags on every listed item that exists,
    // in one transaction.
    QFuture<VoidResult> bulkUpdateTags(QStringList ids, TagAction action, QStringList tags);
    // getAllTags() now, and after each committed change of the tags table.
    using TagsCallback = std::function<void(const Result<QList<TagInfo>> &)>;
    DatabaseObservation observeTags(QObject *context, TagsCallback onChange);

    // The stored settings; the defaults when there are none or they do not
    // decode. Fails only when the read itself fails.
    QFuture<Result<UserSettings>> getSettings();
    QFuture<VoidResult> updateSettings(UserSettings settings);

    // Takes over tags and hidden flags from a db.json file, in transactions of
    // 100 items; `onProgress` gets the number written after each one (on the
    // database's thread). Never un-hides; existing tags stay as they are; ids
    // with no row (any more) are passed over.
    static constexpr int importBatchSize = 100;
    QFuture<VoidResult> importDbJsonData(QList<DbJsonImportItem> items, std::function<void(int)> onProgress);

    // A database created for a library's activation carries a mark, written
    // with its tables, until the library's first db.json import has run; an
    // import cut short by a crash is then run again at the next activation.
    QFuture<Result<bool>> isFirstImportPending();
    QFuture<VoidResult> clearFirstImportPending();

    // Whether the database can take a write now (a write that is rolled back
    // at once: a read-only file or folder, a full disk or another program's
    // lock make it fail), and, when asked, whether its pages are sound.
    struct Health
    {
        std::optional<Error> writeError;
        std::optional<QString> damage;  // what the integrity check found
        // SQLite opened the file for reading only (it could not be written
        // then): it stays so until the database is opened again.
        bool openedReadOnly = false;
    };
    QFuture<Result<Health>> checkHealth(bool checkIntegrity);

    // The connection, for operations kept beside the ones above.
    SqliteConnection &connection() { return *m_dbQueue; }

private:
    explicit DatabaseService(std::unique_ptr<SqliteConnection> connection);
    std::unique_ptr<SqliteConnection> m_dbQueue;
};
