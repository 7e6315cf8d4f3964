#include "library/library.h"

#include "shared/timestamps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QJsonValue Library::toJson() const
{
    QJsonObject object{{"id", id}, {"name", name}, {"path", path}};
    if (bookmarkData)
        object.insert("bookmarkData", QString::fromLatin1(bookmarkData->toBase64()));
    if (lastOpened)
        object.insert("lastOpened", secondsSinceReferenceDate(*lastOpened));
    return object;
}

std::optional<Library> Library::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value("id"), name = o.value("name"), path = o.value("path");
    if (!id.isString() || !name.isString() || !path.isString())
        return std::nullopt;
    Library library{id.toString(), name.toString(), path.toString(), std::nullopt, std::nullopt};

    if (const QJsonValue bookmark = o.value("bookmarkData"); bookmark.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        library.bookmarkData = *decoded;
    } else if (!bookmark.isUndefined() && !bookmark.isNull()) {
        return std::nullopt;
    }

    if (const QJsonValue opened = o.value("lastOpened"); opened.isDouble()) {
        library.lastOpened = dateFromReferenceSeconds(opened.toDouble());
    } else if (!opened.isUndefined() && !opened.isNull()) {
        return std::nullopt;
    }
    return library;
}

QByteArray encodeLibraries(const QList<Library> &libraries)
{
    QJsonArray array;
    for (const Library &library : libraries)
        array.append(library.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Library>> decodeLibraries(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Library> libraries;
    for (const QJsonValue &value : document.array()) {
        std::optional<Library> library = Library::fromJson(value);
        if (!library)
            return std::nullopt;
        libraries.append(std::move(*library));
    }
    return libraries;
}
