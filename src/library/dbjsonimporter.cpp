/*
 * Turns the bytes of a JSON media list into typed entries and pairs those with items already in
 * the library. Decoding either yields every entry or stops at the first malformed one with an
 * error that names its position. Locating the file is a separate step that only checks for
 * existence, so reading it and storing the matches are left to the caller. Nothing here keeps
 * state between calls.
 */
#include "library/dbjsonimporter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each decoding failure has the same domain and code; only the text in parentheses tells them
// apart.
Error unreadable(const QString &why)
{
    return {QStringLiteral("DbJsonImporter"), 1,
            QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)").arg(why)};
}

// The file name without its last extension; the whole name when that leaves nothing.
QString matchKey(const QString &filename)
{
    const qsizetype slash = filename.lastIndexOf(u'/');
    // The dot counts only if a character stands between it and the last slash: "a/b.jpg" gives
    // "a/b", while "a/.jpg" and "v1.2/photo" stay whole. The folder part is kept.
    const qsizetype dot = filename.lastIndexOf(u'.');
    const QString key = dot > slash + 1 ? filename.left(dot) : filename;
    return key.isEmpty() ? filename : key;
}

} // namespace

Result<DbJsonDatabase> DbJsonDatabase::decode(const QByteArray &json)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(unreadable(parseError.errorString()));
    if (!document.isObject())
        return fail(unreadable(QStringLiteral("the top level is not an object")));
    // A missing key reads as undefined, which lets the error tell it from a value of the wrong
    // type, null included.
    const QJsonValue media = document.object().value("media");
    if (!media.isArray())
        return fail(unreadable(media.isUndefined() ? QStringLiteral("no \"media\"")
                                                   : QStringLiteral("\"media\" is not an array")));
    DbJsonDatabase database;
    const QJsonArray entries = media.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = QStringLiteral("media[%1]").arg(i);
        if (!entries[i].isObject())
            return fail(unreadable(where + QStringLiteral(" is not an object")));
        const QJsonObject o = entries[i].toObject();
        DbJsonMediaItem item;
        if (!o.value("filename").isString())
            return fail(unreadable(where + QStringLiteral(".filename is missing or not a string")));
        item.filename = o.value("filename").toString();
        // Absent or null optional keys read as absent.
        if (const QJsonValue tags = o.value("tags"); tags.isArray()) {
            QStringList list;
            for (const QJsonValue &tag : tags.toArray()) {
                if (!tag.isString())
                    return fail(unreadable(where + QStringLiteral(".tags holds a value that is not a string")));
                list.append(tag.toString());
            }
            // An empty array is stored as an empty list, not as absent; match() treats the two
            // alike.
            item.tags = list;
        } else if (!tags.isUndefined() && !tags.isNull()) {
            return fail(unreadable(where + QStringLiteral(".tags is not an array")));
        }
        if (const QJsonValue hidden = o.value("hidden"); hidden.isBool())
            item.hidden = hidden.toBool();
        else if (!hidden.isUndefined() && !hidden.isNull())
            return fail(unreadable(where + QStringLiteral(".hidden is not a boolean")));
        database.media.append(std::move(item));
    }
    return database;
}

std::optional<QString> DbJsonImporter::findDbJson(const QString &libraryURL)
{
    const QDir folder(libraryURL);
    if (const QString here = folder.filePath(QStringLiteral("db.json")); QFileInfo::exists(here))
        return here;
    // cleanPath() resolves ".." in the text alone, so for a linked folder this is the parent of
    // the link, not of its target.
    const QString parent = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../db.json")));
    if (QFileInfo::exists(parent))
        return parent;
    return std::nullopt;
}

DbJsonImporter::Matches DbJsonImporter::match(const DbJsonDatabase &database, const QList<MediaItem> &items)
{
    // When two items share a file name, the later one replaces the earlier.
    QHash<QString, QString> idByFilename;
    idByFilename.reserve(items.size());
    for (const MediaItem &item : items)
        idByFilename.insert(item.filename(), item.id());

    Matches matches;
    for (const DbJsonMediaItem &entry : database.media) {
        // With "photo.v2", an item named "photo" wins; only without one is "photo.v2" itself
        // looked up.
        auto found = idByFilename.constFind(matchKey(entry.filename));
        if (found == idByFilename.cend())
            found = idByFilename.constFind(entry.filename);
        if (found == idByFilename.cend())
            continue;
        const QStringList tags = entry.tags.value_or(QStringList());
        const bool hidden = entry.hidden.value_or(false);
        // Entries are not merged: "a.jpg" and "a.mp4" can both match item "a", and both are then
        // listed and counted.
        matches.items.append({*found, tags, hidden});
        matches.tags += int(tags.size());
        matches.hidden += hidden ? 1 : 0;
    }
    return matches;
}
