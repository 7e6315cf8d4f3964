/*
 * Turns the list of libraries into compact JSON text and back, keeping what it can of a damaged
 * text. Reading tries the text as one document first; only when that fails or is no array does
 * arrayElements cut it into pieces by counting brackets, and each piece is parsed alone. Either
 * way each value goes through Library::fromJson, which decides what is kept, mended or refused.
 * Nothing is shared between calls: results and the count of faults travel in the return value.
 */
#include "library/library.h"

#include "shared/timestamps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>

QJsonValue Library::toJson() const
{
    QJsonObject object{{"id", id}, {"name", name}, {"path", path}};
    if (bookmarkData)
        object.insert("bookmarkData", QString::fromLatin1(bookmarkData->toBase64()));
    if (lastOpened)
        object.insert("lastOpened", secondsSinceReferenceDate(*lastOpened));
    return object;
}

std::optional<Library> Library::fromJson(const QJsonValue &value, bool *repaired)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value("id"), name = o.value("name"), path = o.value("path");
    if (!id.isString() || !path.isString() || id.toString().isEmpty() || path.toString().isEmpty())
        return std::nullopt;
    bool fixed = false;
    Library library{id.toString(), name.toString(), path.toString(), std::nullopt, std::nullopt};
    // Only a missing or non-text name is replaced: "/data/photos" gives "photos". An empty text is
    // a valid name and stays empty.
    if (!name.isString()) {
        library.name = QFileInfo(library.path).fileName();
        fixed = true;
    }

    if (const QJsonValue bookmark = o.value("bookmarkData"); bookmark.isString()) {
        // Strict decoding, because the default skips characters that are not Base64 and would
        // return altered bytes as if they were the bookmark.
        const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            library.bookmarkData = *decoded;
        else
            fixed = true;
    } else if (!bookmark.isUndefined() && !bookmark.isNull()) {
        // A wrong type counts as a repair, while null is treated like an absent key.
        fixed = true;
    }

    if (const QJsonValue opened = o.value("lastOpened"); opened.isDouble()) {
        library.lastOpened = dateFromReferenceSeconds(opened.toDouble());
    } else if (!opened.isUndefined() && !opened.isNull()) {
        fixed = true;
    }
    // Written only on success; after an empty result the caller's flag is untouched, so the result
    // has to be tested first.
    if (repaired)
        *repaired = fixed;
    return library;
}

QByteArray encodeLibraries(const QList<Library> &libraries)
{
    QJsonArray array;
    for (const Library &library : libraries)
        array.append(library.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

namespace {

// The elements of a JSON array, each as its own text, read without parsing
// the whole: for a list file that is broken or cut short somewhere, so that
// the entries before and after the fault are still found.
QList<QByteArray> arrayElements(const QByteArray &json)
{
    QList<QByteArray> elements;
    qsizetype i = json.indexOf('[');
    if (i < 0)
        return elements;
    int depth = 0;
    bool inString = false, escaped = false;
    qsizetype start = -1;
    for (++i; i < json.size(); ++i) {
        const char c = json.at(i);
        // Brackets and commas inside a text are part of a name or path and must not move the
        // depth. The escaped flag covers one character, so \" does not end the text.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (depth == 0 && start < 0) {
            if (c == ']')
                break;  // the end of the list
            if (c == ',' || QChar::isSpace(uchar(c)))
                continue;
            start = i;  // an element begins
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        // Both kinds of bracket share one count. A mismatched pair such as {"a":1] is still cut
        // out as one element, and the parser then refuses it.
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            if (depth == 0) {  // the end of an element that is no object
                elements.append(json.mid(start, i - start));
                start = -1;
            }
            continue;
        default:
            break;
        }
        // The bracket that brings the depth back to 0 belongs to the element. In
        // [{"id":"a"},{"id":"b the first element is characters 1 to 10, and the unfinished second
        // one is appended after the loop.
        if (depth == 0 && start >= 0 && (c == '}' || c == ']')) {
            elements.append(json.mid(start, i - start + 1));
            start = -1;
        }
        if (depth < 0)
            break;
    }
    if (start >= 0)
        elements.append(json.mid(start));  // cut short: it will not parse
    return elements;
}

} // namespace

DecodedLibraries decodeLibraries(const QByteArray &json)
{
    DecodedLibraries decoded;
    // Adds at most 1 to the count per entry. A mended entry is both kept and counted, so libraries
    // and unreadable can add up to more than the entries in the text.
    const auto take = [&](const QJsonValue &value) {
        bool repaired = false;
        std::optional<Library> library = Library::fromJson(value, &repaired);
        if (!library || repaired)
            ++decoded.unreadable;
        if (library)
            decoded.libraries.append(std::move(*library));
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
        for (const QJsonValue &value : document.array())
            take(value);
        return decoded;
    }
    // Broken somewhere: each element on its own.
    const QList<QByteArray> elements = arrayElements(json);
    for (const QByteArray &element : elements) {
        // The brackets let a bare number or text parse as a document too. An element that fails is
        // passed on as a null value, which fromJson refuses, so it is counted.
        const QJsonDocument one = QJsonDocument::fromJson("[" + element + "]", &error);
        take(error.error == QJsonParseError::NoError ? one.array().first() : QJsonValue());
    }
    // An empty or blank text is no fault: it gives no libraries and a count of 0.
    if (elements.isEmpty() && !json.trimmed().isEmpty())
        decoded.unreadable = 1;
    return decoded;
}
