#pragma once

#include "shared/error.h"
#include "store/mediaitem.h"
#include "store/observation.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;

// The database of one library folder (".image-library.db"): one connection,
// every operation serialised on it and awaited by the caller. Shared by its
// holders (the library manager, scanners, view models) through shared_ptr.
class DatabaseService
{
public:
    static inline const QString fileName = QStringLiteral(".image-library.db");

    // Opens or creates the file, switches foreign keys on and applies the
    // migrations. Blocks until done.
    static Result<std::shared_ptr<DatabaseService>> open(const QString &path);
    ~DatabaseService();

    const QString &path() const;

    // Every media row, in no particular order.
    QFuture<Result<QList<MediaItem>>> getAllMedia();
    // Makes the media table equal to `items` in one transaction: rows of ids not
    // in the list are deleted (with their tags), the others updated or inserted.
    QFuture<VoidResult> setMedia(QList<MediaItem> items);
    // Sets the hidden flag of one row; nothing when no row has that id.
    QFuture<Result<std::optional<MediaItem>>> updateMediaItem(QString id, bool hidden);

    // All media rows, newest fileDate first: now, and after each committed
    // change of the media table, on `context`'s thread.
    using MediaCallback = std::function<void(const Result<QList<MediaItem>> &)>;
    DatabaseObservation observeMedia(QObject *context, MediaCallback onChange);

    // The connection, for operations kept beside the ones above.
    SqliteConnection &connection() { return *m_dbQueue; }

private:
    explicit DatabaseService(std::unique_ptr<SqliteConnection> connection);
    std::unique_ptr<SqliteConnection> m_dbQueue;
};
