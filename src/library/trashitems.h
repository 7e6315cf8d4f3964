#pragma once

#include "library/trash.h"
#include "shared/error.h"
#include "store/databaseservice.h"
#include "store/mediaitem.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ScannerService;

// Items of a library moved to the trash: what putting them back needs.
struct TrashedItems
{
    QString folder;            // the library folder they were in
    QList<RemovedMedia> rows;  // their rows and tag rows as they were removed
    QList<TrashedFile> files;  // every file moved: the images and the videos that were there
    bool operator==(const TrashedItems &) const = default;
};

// The files that moving these items to the trash takes, as absolute paths,
// each once: every image, and each video whose file is there now.
QStringList filesToTrash(const QString &folder, const QList<MediaItem> &items);

// Moves the items of the library whose database and scanner these are to the
// user's trash: their rows are read first, then their files (see
// filesToTrash) are moved on the background executor, then their rows are
// deleted, while scans of the folder are held off. All or nothing: when a
// file cannot be trashed nothing is moved and the error names it; when the
// rows cannot be deleted the files are put back. Items that have no row (any
// more) are passed over. Logs one line.
QCoro::Task<Result<TrashedItems>> trashItems(std::shared_ptr<DatabaseService> database,
                                             std::shared_ptr<ScannerService> scanner, QList<MediaItem> items);

// Puts trashed items back in the library they came from: their files first,
// then the rows of the items whose image is back, with their ids, tags and
// hidden flags, while scans are held off. A file whose name is taken
// meanwhile stays in the trash, the others still come back, and the error
// names those that did not. Logs one line.
QCoro::Task<VoidResult> restoreTrashed(std::shared_ptr<DatabaseService> database,
                                       std::shared_ptr<ScannerService> scanner, TrashedItems trashed);
