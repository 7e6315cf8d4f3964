#include "store/databaseservice.h"

#include "store/migrations.h"
#include "store/sqliteconnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QSet>

namespace {

QString textOf(const SQLite::Column &column)
{
    // The pointer first, then the length: SQLite documents that order.
    const char *bytes = column.getText();
    return QString::fromUtf8(bytes, column.getBytes());
}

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

    MediaItem read(SQLite::Statement &s) const
    {
        MediaItem item;
        item.id = textOf(s.getColumn(id));
        item.filename = textOf(s.getColumn(filename));
        item.imagePath = textOf(s.getColumn(imagePath));
        item.imageExtension = textOf(s.getColumn(imageExtension));
        item.imageSize = s.getColumn(imageSize).getInt64();
        if (const auto c = s.getColumn(videoPath); !c.isNull())
            item.videoPath = textOf(c);
        item.hasVideo = s.getColumn(hasVideo).getInt() != 0;
        if (const auto c = s.getColumn(videoSize); !c.isNull())
            item.videoSize = c.getInt64();
        item.fileDate = textOf(s.getColumn(fileDate));
        item.indexedAt = textOf(s.getColumn(indexedAt));
        item.hidden = s.getColumn(hidden).getInt() != 0;
        return item;
    }

private:
    int id, filename, imagePath, imageExtension, imageSize, videoPath, hasVideo, videoSize, fileDate, indexedAt,
        hidden;
};

QList<MediaItem> readMedia(SQLite::Database &db, const char *sql)
{
    SQLite::Statement query(db, sql);
    const MediaRowReader reader(query);
    QList<MediaItem> items;
    while (query.executeStep())
        items.append(reader.read(query));
    return items;
}

void bindText(SQLite::Statement &s, int index, const QString &text)
{
    s.bind(index, text.toUtf8().constData());  // copied by SQLite
}

// Binds the ten columns after `id` in table order, from index 1.
void bindMediaColumns(SQLite::Statement &s, const MediaItem &item)
{
    bindText(s, 1, item.filename);
    bindText(s, 2, item.imagePath);
    bindText(s, 3, item.imageExtension);
    s.bind(4, static_cast<int64_t>(item.imageSize));
    if (item.videoPath)
        bindText(s, 5, *item.videoPath);
    else
        s.bind(5);
    s.bind(6, item.hasVideo ? 1 : 0);
    if (item.videoSize)
        s.bind(7, static_cast<int64_t>(*item.videoSize));
    else
        s.bind(7);
    bindText(s, 8, item.fileDate);
    bindText(s, 9, item.indexedAt);
    s.bind(10, item.hidden ? 1 : 0);
}

constexpr auto updateMediaSql = "UPDATE media SET filename = ?1, imagePath = ?2, imageExtension = ?3, imageSize = ?4, "
                                "videoPath = ?5, hasVideo = ?6, videoSize = ?7, fileDate = ?8, indexedAt = ?9, "
                                "hidden = ?10 WHERE id = ?11";

// The same update, skipped for a row that already holds these values: a
// rescan that finds nothing new then writes nothing (and wakes no observer).
constexpr auto updateChangedMediaSql =
    "UPDATE media SET filename = ?1, imagePath = ?2, imageExtension = ?3, imageSize = ?4, videoPath = ?5, "
    "hasVideo = ?6, videoSize = ?7, fileDate = ?8, indexedAt = ?9, hidden = ?10 WHERE id = ?11 AND ("
    "filename IS NOT ?1 OR imagePath IS NOT ?2 OR imageExtension IS NOT ?3 OR imageSize IS NOT ?4 OR "
    "videoPath IS NOT ?5 OR hasVideo IS NOT ?6 OR videoSize IS NOT ?7 OR fileDate IS NOT ?8 OR "
    "indexedAt IS NOT ?9 OR hidden IS NOT ?10)";

constexpr auto insertMediaSql = "INSERT INTO media (filename, imagePath, imageExtension, imageSize, videoPath, "
                                "hasVideo, videoSize, fileDate, indexedAt, hidden, id) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Runs one of the statements above for `item`.
void writeMediaRow(SQLite::Statement &statement, const MediaItem &item)
{
    statement.reset();
    bindMediaColumns(statement, item);
    bindText(statement, 11, item.id);
    statement.exec();
}

} // namespace

DatabaseService::DatabaseService(std::unique_ptr<SqliteConnection> connection)
    : m_dbQueue(std::move(connection))
{
}

DatabaseService::~DatabaseService() = default;

Result<std::shared_ptr<DatabaseService>> DatabaseService::open(const QString &path)
{
    auto connection = SqliteConnection::open(path);
    if (!connection)
        return fail(connection.error());
    auto migrated = (*connection)->run([](SQLite::Database &db) { applyMigrations(db, libraryMigrations()); });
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
    return m_dbQueue->run([](SQLite::Database &db) { return readMedia(db, "SELECT * FROM media"); });
}

QFuture<VoidResult> DatabaseService::setMedia(QList<MediaItem> items)
{
    return m_dbQueue->run([items = std::move(items)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);

        QSet<QString> keep;
        keep.reserve(items.size());
        for (const MediaItem &item : items)
            keep.insert(item.id);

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

        SQLite::Statement update(db, updateChangedMediaSql);
        SQLite::Statement insert(db, insertMediaSql);
        for (const MediaItem &item : items)
            writeMediaRow(stored.contains(item.id) ? update : insert, item);
        transaction.commit();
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

DatabaseObservation DatabaseService::observeMedia(QObject *context, MediaCallback onChange)
{
    return m_dbQueue->observe(
        {QStringLiteral("media")},
        [](SQLite::Database &db) {
            // Same rows as "... ORDER BY fileDate DESC", sorted here: a stable
            // sort of the table's order is cheaper than SQLite's sorter, which
            // would copy every whole row, and keeps ties in the table's order.
            QList<MediaItem> items = readMedia(db, "SELECT * FROM media");
            std::stable_sort(items.begin(), items.end(),
                             [](const MediaItem &a, const MediaItem &b) { return a.fileDate > b.fileDate; });
            return items;
        },
        context,
        std::move(onChange));
}
