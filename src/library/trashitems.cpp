#include "library/trashitems.h"

#include "library/scannerservice.h"
#include "shared/log.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

// How Trash names a file's original path, so that paths compare equal.
QString pathIn(const QString &folder, const QString &name)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(name));
}

QString itemCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

QString fileCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// An error for the log, which takes one line: several files' reasons are
// joined by line breaks.
QString oneLine(const Error &error)
{
    return error.description().replace(QLatin1Char('\n'), QLatin1Char(' '));
}

Error libraryNotOpenError()
{
    return Error{QStringLiteral("Trash"), 1, QStringLiteral("The library these items were in is no longer open.")};
}

// The rows could not be deleted, and the files went back where they were.
Error rowsNotDeletedError(const Error &cause, const std::optional<Error> &notPutBack)
{
    QString message = QStringLiteral("The items could not be removed from the library (%1), so their files were "
                                     "put back.")
                          .arg(cause.message);
    if (notPutBack)
        message += QLatin1Char('\n') + notPutBack->message;
    return Error{cause.domain, cause.code, message};
}

// The files are back but the rows are not: a scan will index them as new items.
Error rowsNotRestoredError(const Error &cause)
{
    return Error{cause.domain, cause.code,
                 QStringLiteral("The files were put back, but their tags and hidden flags could not be: %1")
                     .arg(cause.message)};
}

QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const MediaItem &item : items)
        ids.append(item.id());
    return ids;
}

QList<MediaItem> itemsOf(const QList<RemovedMedia> &rows)
{
    QList<MediaItem> items;
    items.reserve(rows.size());
    for (const RemovedMedia &row : rows)
        items.append(row.item);
    return items;
}

// The rows as the delete found them, and those it no longer found (another
// writer deleted them after they were read) as they were read first: their
// files are in the trash too, so undoing brings them back.
QList<RemovedMedia> removedRows(const QList<RemovedMedia> &read, const QList<RemovedMedia> &deleted)
{
    QHash<QString, const RemovedMedia *> byId;
    for (const RemovedMedia &row : deleted)
        byId.insert(row.item.id(), &row);
    QList<RemovedMedia> rows;
    rows.reserve(read.size());
    for (const RemovedMedia &row : read)
        rows.append(byId.contains(row.item.id()) ? *byId.value(row.item.id()) : row);
    return rows;
}

QFuture<Result<QList<TrashedFile>>> trashInBackground(QString folder, QList<MediaItem> items)
{
    return QtConcurrent::run([folder = std::move(folder), items = std::move(items)] {
        return Trash::moveToTrash(filesToTrash(folder, items));
    });
}

// What putting files back did: the original paths that are back, and why the
// others are not.
struct PutBack
{
    QSet<QString> back;
    std::optional<Error> error;
};

// Each file on its own, so that the ones that came back are known.
PutBack putBack(const QList<TrashedFile> &files)
{
    PutBack result;
    for (const TrashedFile &file : files) {
        const VoidResult restored = Trash::restore({file});
        if (restored) {
            result.back.insert(file.originalPath);
            continue;
        }
        if (!result.error)
            result.error = restored.error();
        else
            result.error->message += QLatin1Char('\n') + restored.error().message;
    }
    return result;
}

QFuture<PutBack> putBackInBackground(QList<TrashedFile> files)
{
    return QtConcurrent::run([files = std::move(files)] { return putBack(files); });
}

// The rows of the items whose image is back in the folder.
QList<RemovedMedia> rowsWithImageBack(const TrashedItems &trashed, const QSet<QString> &back)
{
    QList<RemovedMedia> rows;
    for (const RemovedMedia &row : trashed.rows)
        if (back.contains(pathIn(trashed.folder, row.item.imagePath())))
            rows.append(row);
    return rows;
}

TrashedItems trashedItems(QString folder, QList<RemovedMedia> rows, QList<TrashedFile> files)
{
    TrashedItems trashed;
    trashed.folder = std::move(folder);
    trashed.rows = std::move(rows);
    trashed.files = std::move(files);
    return trashed;
}

} // namespace

QStringList filesToTrash(const QString &folder, const QList<MediaItem> &items)
{
    QStringList paths;
    QSet<QString> seen;
    const auto add = [&](const QString &path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    };
    for (const MediaItem &item : items) {
        add(pathIn(folder, item.imagePath()));
        const std::optional<QString> videoPath = item.videoPath();
        if (!videoPath || videoPath->isEmpty())
            continue;
        // Two items can share a video ("a-HD.mp4" is both the "-HD" video
        // of "a" and the plain one of "a-HD"): it is moved once.
        const QString video = pathIn(folder, *videoPath);
        const QFileInfo info(video);
        if (info.exists() || info.isSymLink())
            add(video);
    }
    return paths;
}

// (No lambdas or braced initialisers in the coroutines: GCC 12 miscompiles some.)
QCoro::Task<Result<TrashedItems>> trashItems(std::shared_ptr<DatabaseService> database,
                                             std::shared_ptr<ScannerService> scanner, QList<MediaItem> items)
{
    if (!database || !scanner)
        co_return fail(libraryNotOpenError());
    const QString folder = scanner->mediaDirectory();
    const std::unique_ptr<ScanHold> hold = scanner->holdScans();
    co_await hold->granted();

    // Read before anything moves: whatever happens next, the tags are known.
    const Result<QList<RemovedMedia>> read = co_await database->snapshotMedia(idsOf(items));
    if (!read)
        co_return fail(read.error());
    if (read->isEmpty())
        co_return trashedItems(folder, QList<RemovedMedia>(), QList<TrashedFile>());

    const Result<QList<TrashedFile>> files = co_await trashInBackground(folder, itemsOf(*read));
    if (!files) {
        logLine(QStringLiteral("Trash: cannot move %1 to the trash: %2")
                    .arg(itemCount(read->size()), oneLine(files.error())));
        co_return fail(files.error());
    }

    const Result<QList<RemovedMedia>> deleted = co_await database->deleteMedia(idsOf(itemsOf(*read)));
    if (!deleted) {
        const PutBack back = co_await putBackInBackground(*files);
        const Error error = rowsNotDeletedError(deleted.error(), back.error);
        logLine(QStringLiteral("Trash: cannot move %1 to the trash: %2").arg(itemCount(read->size()), oneLine(error)));
        co_return fail(error);
    }

    logLine(QStringLiteral("Trash: moved %1 (%2) to the trash").arg(itemCount(read->size()), fileCount(files->size())));
    co_return trashedItems(folder, removedRows(*read, *deleted), *files);
}

QCoro::Task<VoidResult> restoreTrashed(std::shared_ptr<DatabaseService> database,
                                       std::shared_ptr<ScannerService> scanner, TrashedItems trashed)
{
    if (!database || !scanner || scanner->mediaDirectory() != trashed.folder)
        co_return fail(libraryNotOpenError());
    const std::unique_ptr<ScanHold> hold = scanner->holdScans();
    co_await hold->granted();

    // Files first: a row is put back only for an image that is there again.
    const PutBack back = co_await putBackInBackground(trashed.files);
    const QList<RemovedMedia> rows = rowsWithImageBack(trashed, back.back);
    if (!rows.isEmpty()) {
        const VoidResult restored = co_await database->restoreMedia(rows);
        if (!restored) {
            const Error error = rowsNotRestoredError(restored.error());
            logLine(QStringLiteral("Trash: cannot restore %1: %2").arg(itemCount(rows.size()), oneLine(error)));
            co_return fail(error);
        }
    }

    if (back.error) {
        logLine(QStringLiteral("Trash: restored %1; not put back: %2").arg(itemCount(rows.size()), oneLine(*back.error)));
        co_return fail(*back.error);
    }
    logLine(QStringLiteral("Trash: restored %1").arg(itemCount(rows.size())));
    co_return VoidResult();
}
