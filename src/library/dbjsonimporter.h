#pragma once

#include "shared/error.h"
#include "store/databaseservice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One entry of a "db.json" file another tool left beside a folder of media.
struct DbJsonMediaItem
{
    QString filename;
    std::optional<QStringList> tags;
    std::optional<bool> hidden;
};

// The file: {"media": [{"filename": ..., "tags": [...], "hidden": ...}, ...]}.
// Other keys are ignored; a missing "media" or "filename", or a value of the
// wrong type, makes the whole file unreadable.
struct DbJsonDatabase
{
    QList<DbJsonMediaItem> media;
    static Result<DbJsonDatabase> decode(const QByteArray &json);
};

namespace DbJsonImporter {

// "db.json" in the folder, else in its parent; nothing when neither exists.
std::optional<QString> findDbJson(const QString &libraryURL);

struct Matches
{
    QList<DbJsonImportItem> items;
    int tags = 0;    // tags listed by the matched entries
    int hidden = 0;  // matched entries marked hidden
};
// Matches the entries, in file order, to the items by base name, then by
// whole file name; entries that match nothing are skipped.
Matches match(const DbJsonDatabase &database, const QList<MediaItem> &items);

} // namespace DbJsonImporter
