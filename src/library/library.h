#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// One registered library folder, as kept in "libraries.json".
struct Library
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString path MEMBER path)
public:
    QString id;
    QString name;  // the folder's name when it was added
    QString path;  // absolute
    std::optional<QByteArray> bookmarkData;
    std::optional<QDateTime> lastOpened;

    bool operator==(const Library &) const = default;

    // The list file's form: "bookmarkData" in Base64 and "lastOpened" in
    // seconds since 2001-01-01 UTC, each absent when there is none.
    QJsonValue toJson() const;
    // Nothing without a text "id" and "path". A "name" that is missing or
    // not text becomes the folder's name, and a "bookmarkData" or
    // "lastOpened" of the wrong form is left out; `repaired` then says so.
    static std::optional<Library> fromJson(const QJsonValue &value, bool *repaired = nullptr);
};

// The list file's whole content: a JSON array in list order, compact.
QByteArray encodeLibraries(const QList<Library> &libraries);

// What a list file's text holds: every entry that could be read, in order,
// and how many could not be read whole (an entry that is no library, a field
// of the wrong form, the end of a file cut short). A text that is no list at
// all counts as one.
struct DecodedLibraries
{
    QList<Library> libraries;
    int unreadable = 0;
};
DecodedLibraries decodeLibraries(const QByteArray &json);
