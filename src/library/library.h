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
    static std::optional<Library> fromJson(const QJsonValue &value);
};

// The list file's whole content: a JSON array in list order, compact.
QByteArray encodeLibraries(const QList<Library> &libraries);
// Nothing when the text is not such an array.
std::optional<QList<Library>> decodeLibraries(const QByteArray &json);
