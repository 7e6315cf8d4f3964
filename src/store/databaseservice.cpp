#include "store/databaseservice.h"

#include "shared/permute.h"
#include "shared/timestamps.h"

#include "store/migrations.h"
#include "store/sqliteconnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QScopeGuard>
#include <QSet>

#include <limits>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

QString textOf(const SQLite::Column &column)
{
    // The pointer first, then the length: SQLite documents that order.
    const char *bytes = column.getText();
    return QString::fromUtf8(bytes, column.getBytes());
}

// A column's text, sharing one string among rows that hold the same one: a
// scan gives all the rows it adds the same indexedAt, and a library has few
// distinct extensions or tags. Over a large library that is megabytes.
class SharedTexts
{
public:
    static constexpr qsizetype unbounded = std::numeric_limits<qsizetype>::max();
    // Past `limit` distinct texts the table starts again: a column of
    // mostly distinct texts would only grow it.
    explicit SharedTexts(qsizetype limit = 64)
        : m_limit(limit)
    {
    }

    QString of(const SQLite::Column &column)
    {
        const char *bytes = column.getText();
        const QByteArray text = QByteArray::fromRawData(bytes, column.getBytes());  // not copied
        auto it = m_texts.constFind(text);
        if (it != m_texts.cend())
            return *it;
        if (m_texts.size() >= m_limit)
            m_texts.clear();
        return *m_texts.insert(QByteArray(text.constData(), text.size()), QString::fromUtf8(text));
    }

private:
    qsizetype m_limit;
    QHash<QByteArray, QString> m_texts;
};

// Reads media rows by column name, whatever the order of the selected columns.
class MediaRowReader
{
public:
    explicit MediaRowReader(const SQLite::Statement &statement)
        : id(statement.getColumnIndex("id"))
        , filename(statement.getColumnIndex("filename"))
        , imagePath(statement.getColumnIndex("imagePath"))
        , imageExtension(statement.getColumnIndex("imageExtension"))
        , imageSize(statement.getColumnIndex("imageSize"))
        , videoPath(statement.getColumnIndex("videoPath"))
        , hasVideo(statement.getColumnIndex("hasVideo"))
        , videoSize(statement.getColumnIndex("videoSize"))
        , fileDate(statement.getColumnIndex("fileDate"))
        , indexedAt(statement.getColumnIndex("indexedAt"))
        , hidden(statement.getColumnIndex("hidden"))
    {
    }

    MediaItem read(SQLite::Statement &s)
    {
        MediaItem item;
        item.setId(textOf(s.getColumn(id)));
        item.setFilename(textOf(s.getColumn(filename)));
        item.setImagePath(textOf(s.getColumn(imagePath)));
        item.setImageExtension(m_extensions.of(s.getColumn(imageExtension)));
        item.imageSize = s.getColumn(imageSize).getInt64();
        if (const auto c = s.getColumn(videoPath); !c.isNull())
            item.setVideoPath(textOf(c));
        item.hasVideo = s.getColumn(hasVideo).getInt() != 0;
        if (const auto c = s.getColumn(videoSize); !c.isNull())
            item.setVideoSize(c.getInt64());
        item.setFileDate(textOf(s.getColumn(fileDate)));
        item.setIndexedAt(m_indexedAt.of(s.getColumn(indexedAt)));
        item.hidden = s.getColumn(hidden).getInt() != 0;
        return item;
    }

private:
    int id, filename, imagePath, imageExtension, imageSize, videoPath, hasVideo, videoSize, fileDate, indexedAt,
        hidden;
    SharedTexts m_extensions, m_indexedAt;
};

// Lists of every media row are made at their exact size: grown by doubling, a
// large library's would be up to twice as big.
qint64 mediaRowCount(SQLite::Database &db)
{
    return db.execAndGet("SELECT COUNT(*) FROM media").getInt64();
}

QList<MediaItem> readAllMediaRows(SQLite::Database &db)
{
    QList<MediaItem> items;
    items.reserve(mediaRowCount(db));
    SQLite::Statement query(db, "SELECT * FROM media");
    MediaRowReader reader(query);
    while (query.executeStep())
        items.append(reader.read(query));
    return items;
}

// Bound with its length, not as a C string: a text may hold U+0000 (a tag
// from db.json can), and everything after it would otherwise be lost.
void bindText(SQLite::Statement &s, int index, const QByteArray &utf8)
{
    s.bind(index, std::string(utf8.constData(), size_t(utf8.size())));  // copied by SQLite
}

void bindText(SQLite::Statement &s, int index, const QString &text)
{
    bindText(s, index, text.toUtf8());
}

// UTF-8 that outlives the statement's run: SQLite need not copy it.
void bindText(SQLite::Statement &s, int index, const std::string &utf8)
{
    s.bindNoCopy(index, utf8);
}

// What a scan reads from the folder, as a ScannedRow holds it (names as
// UTF-8 bytes, bound where they are) or a MediaItem (names as texts): the
// base name, the image's name and extension, the video's name and size.
auto folderColumnsOf(const ScannedRow &row)
{
    return std::tie(row.filename, row.imagePath, row.imageExtension, row.videoPath, row.videoSize);
}

auto folderColumnsOf(const MediaItem &item)
{
    return std::tuple(item.filename(), item.imagePath(), item.imageExtension(), item.videoPath(), item.videoSize());
}

// Binds the seven columns a scan reads from the folder, in table order, from
// index 1.
template <typename Row>
void bindScannedColumns(SQLite::Statement &s, const Row &row)
{
    const auto &[filename, imagePath, imageExtension, videoPath, videoSize] = folderColumnsOf(row);
    bindText(s, 1, filename);
    bindText(s, 2, imagePath);
    bindText(s, 3, imageExtension);
    s.bind(4, static_cast<int64_t>(row.imageSize));
    if (videoPath)
        bindText(s, 5, *videoPath);
    else
        s.bind(5);
    s.bind(6, row.hasVideo ? 1 : 0);
    if (videoSize)
        s.bind(7, static_cast<int64_t>(*videoSize));
    else
        s.bind(7);
}

// Binds the ten columns after `id` in table order, from index 1.
void bindMediaColumns(SQLite::Statement &s, const MediaItem &item)
{
    bindScannedColumns(s, item);
    bindText(s, 8, item.fileDate());
    bindText(s, 9, item.indexedAt());
    s.bind(10, item.hidden ? 1 : 0);
}

constexpr auto updateMediaSql = "UPDATE media SET filename = ?1, imagePath = ?2, imageExtension = ?3, imageSize = ?4, "
                                "videoPath = ?5, hasVideo = ?6, videoSize = ?7, fileDate = ?8, indexedAt = ?9, "
                                "hidden = ?10 WHERE id = ?11";

// What a scan rewrites of a row it keeps: only what it read from the folder.
// The id, base name, dates and hidden flag stay as the database holds them
// when the scan writes, so a flag set by another writer after the scan read
// the rows is not reverted. Rows that already hold these values are skipped,
// so a rescan that finds nothing new writes nothing (and wakes no observer).
constexpr auto updateScannedMediaSql =
    "UPDATE media SET imagePath = ?2, imageExtension = ?3, imageSize = ?4, videoPath = ?5, hasVideo = ?6, "
    "videoSize = ?7 WHERE id = ?11 AND (imagePath IS NOT ?2 OR imageExtension IS NOT ?3 OR imageSize IS NOT ?4 "
    "OR videoPath IS NOT ?5 OR hasVideo IS NOT ?6 OR videoSize IS NOT ?7)";

constexpr auto insertMediaSql = "INSERT INTO media (filename, imagePath, imageExtension, imageSize, videoPath, "
                                "hasVideo, videoSize, fileDate, indexedAt, hidden, id) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Runs one of the statements above for `item`.
void writeMediaRow(SQLite::Statement &statement, const MediaItem &item)
{
    statement.reset();
    bindMediaColumns(statement, item);
    bindText(statement, 11, item.id());
    statement.exec();
}

// A statement on SQLite's own interface, for reads of every row of a large
// table: no wrapper objects per column, texts read as SQLite's UTF-8 bytes.
using RawStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

RawStatement prepareRaw(SQLite::Database &db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.getHandle(), sql, -1, &statement, nullptr) != SQLITE_OK)
        throw SQLite::Exception(db.getHandle());
    return RawStatement(statement, &sqlite3_finalize);
}

std::string_view columnBytes(sqlite3_stmt *statement, int column)
{
    // The pointer first, then the length: SQLite documents that order.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return bytes ? std::string_view(bytes, size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

// Steps through every row, calling `row` for each; an error is thrown.
template <typename Row>
void forEachRow(SQLite::Database &db, const RawStatement &statement, const Row &row)
{
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        row(statement.get());
    if (step != SQLITE_DONE)
        throw SQLite::Exception(db.getHandle());
}

// Every tag with its number of items and its latest createdAt, most used
// first, then by name (byte order, as SQLite's "ORDER BY tag"). Counted in one
// pass with a small table of the distinct tags: a GROUP BY would sort every
// tag row first, which is most of the time on a large library.
QList<TagInfo> readAllTags(SQLite::Database &db)
{
    struct Group
    {
        int count = 0;
        QByteArray latest;
    };
    QHash<QByteArray, Group> groups;
    const RawStatement query = prepareRaw(db, "SELECT tag, createdAt FROM tags");
    forEachRow(db, query, [&](sqlite3_stmt *row) {
        const std::string_view tag = columnBytes(row, 0);
        const QByteArray name = QByteArray::fromRawData(tag.data(), qsizetype(tag.size()));  // not copied
        auto it = groups.find(name);
        if (it == groups.end())
            it = groups.insert(QByteArray(name.constData(), name.size()), {});
        ++it->count;
        const std::string_view created = columnBytes(row, 1);
        const QByteArrayView date(created.data(), qsizetype(created.size()));
        if (it->count == 1 || date.compare(QByteArrayView(it->latest)) > 0)
            it->latest = date.toByteArray();
    });
    std::vector<std::pair<QByteArray, Group>> sorted(groups.keyValueBegin(), groups.keyValueEnd());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
    });
    QList<TagInfo> tags;
    tags.reserve(qsizetype(sorted.size()));
    for (const auto &[name, group] : sorted)
        tags.append({QString::fromUtf8(name), group.count, QString::fromUtf8(group.latest)});
    return tags;
}

// The rows of `ids` with their tag rows, in the order of `ids`; ids with no
// row (or given twice) are left out.
QList<RemovedMedia> readRemovedMedia(SQLite::Database &db, const QStringList &ids)
{
    SQLite::Statement row(db, "SELECT * FROM media WHERE id = ?");
    SQLite::Statement tags(db, "SELECT tag, createdAt, updatedAt FROM tags WHERE mediaId = ? ORDER BY tag");
    MediaRowReader reader(row);
    QList<RemovedMedia> removed;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        row.reset();
        bindText(row, 1, id);
        if (!row.executeStep())
            continue;
        RemovedMedia &entry = removed.emplace_back();
        entry.item = reader.read(row);
        tags.reset();
        bindText(tags, 1, id);
        while (tags.executeStep())
            entry.tags.append({textOf(tags.getColumn(0)), textOf(tags.getColumn(1)), textOf(tags.getColumn(2))});
    }
    return removed;
}

// The settings row that marks a library's first db.json import as not run yet.
constexpr auto firstImportPendingKey = "first_import_pending";

} // namespace

DatabaseService::DatabaseService(std::unique_ptr<SqliteConnection> connection)
    : m_dbQueue(std::move(connection))
{
}

DatabaseService::~DatabaseService() = default;

Result<std::shared_ptr<DatabaseService>> DatabaseService::open(const QString &path, FirstImport firstImport)
{
    auto connection = SqliteConnection::open(path);
    if (!connection)
        return fail(connection.error());
    auto migrated = (*connection)->run([firstImport](SQLite::Database &db) {
        applyMigrations(db, libraryMigrations(), [firstImport](SQLite::Database &created) {
            if (firstImport != FirstImport::pending)
                return;
            SQLite::Statement mark(created, "INSERT INTO settings (key, value) VALUES (?, 'true')");
            mark.bind(1, firstImportPendingKey);
            mark.exec();
        });
    });
    migrated.waitForFinished();
    if (const VoidResult result = migrated.result(); !result)
        return fail(result.error());
    return std::shared_ptr<DatabaseService>(new DatabaseService(std::move(*connection)));
}

const QString &DatabaseService::path() const
{
    return m_dbQueue->path();
}

QFuture<Result<QList<MediaItem>>> DatabaseService::getAllMedia()
{
    return m_dbQueue->run([](SQLite::Database &db) { return readAllMediaRows(db); });
}

QFuture<VoidResult> DatabaseService::setMedia(QList<MediaItem> items)
{
    return m_dbQueue->run([items = std::move(items)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);

        QSet<QString> keep;
        keep.reserve(items.size());
        for (const MediaItem &item : items)
            keep.insert(item.id());

        QSet<QString> stored;
        QStringList gone;
        SQLite::Statement ids(db, "SELECT id FROM media");
        while (ids.executeStep()) {
            QString id = textOf(ids.getColumn(0));
            if (keep.contains(id))
                stored.insert(std::move(id));
            else
                gone.append(std::move(id));
        }

        // The ids are bound, never spliced into the text. SQLite caps the number
        // of parameters of one statement, so a very long list goes in slices.
        const qsizetype slice = sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        for (qsizetype start = 0; start < gone.size(); start += slice) {
            const qsizetype count = std::min(slice, gone.size() - start);
            QByteArray sql = "DELETE FROM media WHERE id IN (";
            for (qsizetype i = 0; i < count; ++i)
                sql += i == 0 ? "?" : ",?";
            sql += ")";
            SQLite::Statement remove(db, sql.constData());
            for (qsizetype i = 0; i < count; ++i)
                bindText(remove, static_cast<int>(i + 1), gone[start + i]);
            remove.exec();
        }

        SQLite::Statement update(db, updateScannedMediaSql);
        SQLite::Statement insert(db, insertMediaSql);
        for (const MediaItem &item : items)
            writeMediaRow(stored.contains(item.id()) ? update : insert, item);
        transaction.commit();
    });
}

QFuture<Result<StoredScanRows>> DatabaseService::getScannedRows()
{
    return m_dbQueue->run([](SQLite::Database &db) {
        // Straight from SQLite's own bytes: no text conversion for rows that
        // turn out unchanged, which in a rescan is nearly all of them.
        SQLite::Statement sizes(db, "SELECT COUNT(*), TOTAL(LENGTH(CAST(filename AS BLOB))) FROM media");
        sizes.executeStep();
        StoredScanRows stored;
        stored.rows.reserve(size_t(sizes.getColumn(0).getInt64()));
        stored.names.reserve(size_t(sizes.getColumn(1).getDouble()));
        const RawStatement query = prepareRaw(db, "SELECT filename, imagePath, imageExtension, imageSize, videoPath, "
                                                  "hasVideo, videoSize FROM media");
        forEachRow(db, query, [&](sqlite3_stmt *r) {
            std::optional<std::string_view> videoPath;
            if (sqlite3_column_type(r, 4) != SQLITE_NULL)
                videoPath = columnBytes(r, 4);
            std::optional<qint64> videoSize;
            if (sqlite3_column_type(r, 6) != SQLITE_NULL)
                videoSize = sqlite3_column_int64(r, 6);
            stored.append(columnBytes(r, 0),
                          scannedColumnsDigest(columnBytes(r, 1), columnBytes(r, 2), sqlite3_column_int64(r, 3),
                                               videoPath, sqlite3_column_int(r, 5) != 0, videoSize));
        });
        return stored;
    });
}

QFuture<VoidResult> DatabaseService::applyScan(ScanChanges changes)
{
    return m_dbQueue->run([changes = std::move(changes)](SQLite::Database &db) {
        // A large first scan inserts into the name index in no useful order
        // (new ids come in ascending order): a page cache that holds that
        // index for this transaction saves most of its reads and writes. A
        // larger one only costs fresh memory. It shrinks back after.
        const int cachePages = db.execAndGet("PRAGMA cache_size").getInt();
        const bool large = changes.added.size() + changes.changed.size() > 10'000;
        if (large)
            db.exec("PRAGMA cache_size = -16384");
        const auto restoreCache = qScopeGuard([&] {
            if (large)
                db.exec("PRAGMA cache_size = " + std::to_string(cachePages));
        });
        SQLite::Transaction transaction(db);
        SQLite::Statement remove(db, "DELETE FROM media WHERE filename = ?");
        for (const std::string &name : changes.removed) {
            bindText(remove, 1, name);
            remove.exec();
            remove.reset();
        }
        SQLite::Statement update(db, "UPDATE media SET imagePath = ?2, imageExtension = ?3, imageSize = ?4, "
                                     "videoPath = ?5, hasVideo = ?6, videoSize = ?7 WHERE filename = ?1");
        for (const ScannedRow &row : changes.changed) {
            bindScannedColumns(update, row);
            update.exec();
            update.reset();
        }
        SQLite::Statement insert(db, insertMediaSql);
        for (const NewScannedRow &added : changes.added) {
            bindScannedColumns(insert, added.row);
            bindText(insert, 8, added.fileDate);
            bindText(insert, 9, changes.indexedAt);
            insert.bind(10, 0);
            bindText(insert, 11, added.id);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    });
}

QFuture<Result<std::optional<MediaItem>>> DatabaseService::getMedia(QString id)
{
    return m_dbQueue->run([id = std::move(id)](SQLite::Database &db) -> std::optional<MediaItem> {
        SQLite::Statement query(db, "SELECT * FROM media WHERE id = ?");
        bindText(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return MediaRowReader(query).read(query);
    });
}

QFuture<Result<std::optional<MediaItem>>> DatabaseService::updateMediaItem(QString id, bool hidden)
{
    return m_dbQueue->run([id = std::move(id), hidden](SQLite::Database &db) -> std::optional<MediaItem> {
        SQLite::Transaction transaction(db);
        SQLite::Statement query(db, "SELECT * FROM media WHERE id = ?");
        bindText(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        MediaItem item = MediaRowReader(query).read(query);
        item.hidden = hidden;
        SQLite::Statement update(db, updateMediaSql);
        writeMediaRow(update, item);
        transaction.commit();
        return item;
    });
}

QFuture<Result<QList<RemovedMedia>>> DatabaseService::snapshotMedia(QStringList ids)
{
    return m_dbQueue->run([ids = std::move(ids)](SQLite::Database &db) { return readRemovedMedia(db, ids); });
}

QFuture<Result<QList<RemovedMedia>>> DatabaseService::deleteMedia(QStringList ids)
{
    return m_dbQueue->run([ids = std::move(ids)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        QList<RemovedMedia> removed = readRemovedMedia(db, ids);
        SQLite::Statement remove(db, "DELETE FROM media WHERE id = ?");  // the tags go with it
        for (const RemovedMedia &entry : std::as_const(removed)) {
            remove.reset();
            bindText(remove, 1, entry.item.id());
            remove.exec();
        }
        transaction.commit();
        return removed;
    });
}

QFuture<VoidResult> DatabaseService::restoreMedia(QList<RemovedMedia> rows)
{
    return m_dbQueue->run([rows = std::move(rows)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Deleted by statement rather than by INSERT OR REPLACE: SQLite does
        // not report rows that a REPLACE deletes to the update hook, so the
        // tags observation would miss the replaced row's tags going.
        SQLite::Statement clear(db, "DELETE FROM media WHERE filename = ?1 OR id = ?2");
        SQLite::Statement insert(db, insertMediaSql);
        SQLite::Statement tag(db, "INSERT INTO tags (mediaId, tag, createdAt, updatedAt) VALUES (?, ?, ?, ?)");
        for (const RemovedMedia &entry : rows) {
            clear.reset();
            bindText(clear, 1, entry.item.filename());
            bindText(clear, 2, entry.item.id());
            clear.exec();
            writeMediaRow(insert, entry.item);
            for (const TagRow &row : entry.tags) {
                tag.reset();
                bindText(tag, 1, entry.item.id());
                bindText(tag, 2, row.tag);
                bindText(tag, 3, row.createdAt);
                bindText(tag, 4, row.updatedAt);
                tag.exec();
            }
        }
        transaction.commit();
    });
}

QFuture<VoidResult> DatabaseService::setHidden(QStringList ids, bool hidden)
{
    return m_dbQueue->run([ids = std::move(ids), hidden](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement update(db, "UPDATE media SET hidden = ? WHERE id = ? AND hidden != ?");
        for (const QString &id : ids) {
            update.bind(1, int(hidden));
            bindText(update, 2, id);
            update.bind(3, int(hidden));
            update.exec();
            update.reset();
        }
        transaction.commit();
    });
}

DatabaseObservation DatabaseService::observeMedia(QObject *context, MediaCallback onChange)
{
    return m_dbQueue->observe(
        {QStringLiteral("media")},
        [](SQLite::Database &db) {
            // Same rows as "... ORDER BY fileDate DESC", sorted here: a stable
            // sort of the table's order is cheaper than SQLite's sorter, which
            // would copy every whole row, and keeps ties in the table's order.
            // Positions are sorted, then the items moved in place along the
            // permutation's cycles: no second list of a large library.
            QList<MediaItem> items = readAllMediaRows(db);
            permuteInPlace(items, stableOrder<qsizetype>(size_t(items.size()), [&](qsizetype a, qsizetype b) {
                               return items[a].compareFileDate(items[b]) > 0;
                           }));
            return items;
        },
        context,
        std::move(onChange));
}

QFuture<Result<QStringList>> DatabaseService::getTagsForMedia(QString id)
{
    return m_dbQueue->run([id = std::move(id)](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT tag FROM tags WHERE mediaId = ? ORDER BY tag");
        bindText(query, 1, id);
        QStringList tags;
        while (query.executeStep())
            tags.append(textOf(query.getColumn(0)));
        return tags;
    });
}

QFuture<Result<ItemTags>> DatabaseService::getAllMediaTags()
{
    return m_dbQueue->run([](SQLite::Database &db) {
        // In the order of the table's key: an item's rows come together, its
        // tags sorted, and SQLite sorts nothing.
        SQLite::Statement query(db, "SELECT mediaId, tag FROM tags ORDER BY mediaId, tag");
        ItemTags tags;
        // A library has far fewer distinct tags than tag rows: the texts are
        // read once each.
        SharedTexts names(SharedTexts::unbounded);
        QByteArray storedId;  // of the rows being read, as stored
        QString itemId;
        while (query.executeStep()) {
            const SQLite::Column id = query.getColumn(0);
            const QByteArrayView stored(id.getText(), id.getBytes());
            if (itemId.isNull() || stored != storedId) {
                storedId = stored.toByteArray();
                itemId = QString::fromUtf8(stored);
            }
            tags.append(itemId, names.of(query.getColumn(1)));
        }
        return tags;
    });
}

QFuture<Result<QList<TagInfo>>> DatabaseService::getAllTags()
{
    return m_dbQueue->run(readAllTags);
}

QFuture<VoidResult> DatabaseService::bulkUpdateTags(QStringList ids, TagAction action, QStringList tags)
{
    const QString now = isoTimestampNow();
    tags = normalizeTags(tags);
    return m_dbQueue->run([ids = std::move(ids), action, tags = std::move(tags), now](SQLite::Database &db) {
        if (tags.isEmpty())
            return;
        SQLite::Transaction transaction(db);
        SQLite::Statement exists(db, "SELECT 1 FROM media WHERE id = ?");
        SQLite::Statement add(db, "INSERT INTO tags (mediaId, tag, createdAt, updatedAt)\n"
                                  "VALUES (?, ?, ?, ?)\n"
                                  "ON CONFLICT(mediaId, tag) DO UPDATE SET updatedAt = ?");
        SQLite::Statement remove(db, "DELETE FROM tags WHERE mediaId = ? AND tag = ?");
        for (const QString &id : ids) {
            exists.reset();
            bindText(exists, 1, id);
            if (!exists.executeStep())
                continue;  // no such item
            for (const QString &tag : tags) {
                if (action == TagAction::add) {
                    add.reset();
                    bindText(add, 1, id);
                    bindText(add, 2, tag);
                    bindText(add, 3, now);
                    bindText(add, 4, now);
                    bindText(add, 5, now);
                    add.exec();
                } else {
                    remove.reset();
                    bindText(remove, 1, id);
                    bindText(remove, 2, tag);
                    remove.exec();
                }
            }
        }
        transaction.commit();
    });
}

DatabaseObservation DatabaseService::observeTags(QObject *context, TagsCallback onChange)
{
    return m_dbQueue->observe({QStringLiteral("tags")}, readAllTags, context, std::move(onChange));
}

QFuture<Result<UserSettings>> DatabaseService::getSettings()
{
    return m_dbQueue->run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT value FROM settings WHERE key = 'user_settings'");
        if (!query.executeStep())
            return UserSettings{};
        const SQLite::Column value = query.getColumn(0);
        const char *bytes = value.getText();
        return UserSettings::fromJson(QByteArray(bytes, value.getBytes())).value_or(UserSettings{});
    });
}

QFuture<VoidResult> DatabaseService::updateSettings(UserSettings settings)
{
    return m_dbQueue->run([settings](SQLite::Database &db) -> VoidResult {
        // JSON from QJsonDocument is always valid UTF-8; the check stays for
        // the error the stored form promises should that ever change.
        const QByteArray json = settings.toJson();
        if (!json.isValidUtf8())
            return fail(Error{QStringLiteral("DatabaseService"), 1,
                              QStringLiteral("Failed to encode settings as UTF-8 string")});
        SQLite::Transaction transaction(db);
        SQLite::Statement upsert(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('user_settings', ?)");
        bindText(upsert, 1, json);
        upsert.exec();
        transaction.commit();
        return {};
    });
}

QFuture<Result<bool>> DatabaseService::isFirstImportPending()
{
    return m_dbQueue->run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT 1 FROM settings WHERE key = ?");
        query.bind(1, firstImportPendingKey);
        return query.executeStep();
    });
}

QFuture<VoidResult> DatabaseService::clearFirstImportPending()
{
    return m_dbQueue->run([](SQLite::Database &db) {
        SQLite::Statement remove(db, "DELETE FROM settings WHERE key = ?");
        remove.bind(1, firstImportPendingKey);
        remove.exec();
    });
}

QFuture<Result<DatabaseService::Health>> DatabaseService::checkHealth(bool checkIntegrity)
{
    return m_dbQueue->run([checkIntegrity](SQLite::Database &db) {
        Health health;
        health.openedReadOnly = sqlite3_db_readonly(db.getHandle(), "main") == 1;
        try {
            SQLite::Transaction probe(db, SQLite::TransactionBehavior::IMMEDIATE);
            db.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('health-probe', '')");
            // Rolled back as it goes: nothing is written and no one is told.
        } catch (const SQLite::Exception &e) {
            health.writeError = Error::sqlite(e.getExtendedErrorCode(), QString::fromUtf8(e.what()));
        }
        if (checkIntegrity) {
            try {
                SQLite::Statement check(db, "PRAGMA quick_check(1)");
                if (check.executeStep() && check.getColumn(0).getString() != "ok")
                    health.damage = QString::fromStdString(check.getColumn(0).getString());
            } catch (const SQLite::Exception &e) {
                health.damage = QString::fromUtf8(e.what());
            }
        }
        return health;
    });
}

QFuture<VoidResult> DatabaseService::importDbJsonData(QList<DbJsonImportItem> items, std::function<void(int)> onProgress)
{
    const QString now = isoTimestampNow();
    // One job per batch, so that observers hear of each batch as it commits.
    // A batch that finds the one before it failed does nothing and passes
    // that failure on, so the last job's result is the import's.
    QFuture<VoidResult> last = QtFuture::makeReadyFuture(VoidResult{});
    for (qsizetype start = 0; start < items.size(); start += importBatchSize) {
        const qsizetype end = std::min<qsizetype>(start + importBatchSize, items.size());
        last = m_dbQueue->run([batch = items.mid(start, end - start), written = int(end), onProgress, now,
                               previous = last](SQLite::Database &db) -> VoidResult {
            if (const VoidResult before = previous.result(); !before)
                return before;
            SQLite::Transaction transaction(db);
            // An item a scan deleted since the import read the rows is passed
            // over: its tags could not be attached, and the rest must not fail.
            SQLite::Statement exists(db, "SELECT 1 FROM media WHERE id = ?");
            SQLite::Statement hide(db, "UPDATE media SET hidden = ? WHERE id = ?");
            SQLite::Statement tag(db, "INSERT OR IGNORE INTO tags (mediaId, tag, createdAt, updatedAt)\n"
                                      "VALUES (?, ?, ?, ?)");
            for (const DbJsonImportItem &item : batch) {
                exists.reset();
                bindText(exists, 1, item.id);
                if (!exists.executeStep())
                    continue;
                if (item.hidden) {  // false never un-hides
                    hide.reset();
                    hide.bind(1, 1);
                    bindText(hide, 2, item.id);
                    hide.exec();
                }
                for (const QString &name : normalizeTags(item.tags)) {
                    tag.reset();
                    bindText(tag, 1, item.id);
                    bindText(tag, 2, name);
                    bindText(tag, 3, now);
                    bindText(tag, 4, now);
                    tag.exec();
                }
            }
            transaction.commit();
            if (onProgress)
                onProgress(written);
            return {};
        });
    }
    return last;
}
