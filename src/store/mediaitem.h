#pragma once

#include <QHashFunctions>
#include <QSharedDataPointer>
#include <QString>

#include "shared/uuidtext.h"

#include <optional>

// One indexed image with its optional paired video: a row of the media table.
// Paths are file names inside the library folder.
struct MediaItem
{
    // The item's id and the image file's base name ("sunset"). Each is held
    // as 17 bytes when it is a UUID, as those of generated media are.
    QString id() const;
    void setId(const QString &id);
    QString filename() const;
    void setFilename(const QString &filename);
    // The id as a UUID; not valid when it is not one.
    const UuidText &idAsUuid() const { return m_id; }
    // Compared without making their texts, as a large library's lists are.
    bool sameId(const MediaItem &other) const;
    bool sameFilename(const MediaItem &other) const;
    // The id as a key of a hash table, with no text of its own for a UUID.
    struct IdKey
    {
        UuidText uuid;
        QString text;  // when the id is not a UUID
        bool operator==(const IdKey &other) const = default;
        friend size_t qHash(const IdKey &key, size_t seed = 0) noexcept
        {
            return key.uuid.isValid() ? qHash(key.uuid, seed) : qHash(key.text, seed);
        }
    };
    IdKey idKey() const { return m_id.isValid() ? IdKey{m_id, {}} : IdKey{{}, id()}; }
    static IdKey idKey(const QString &id);

    qint64 imageSize = 0;
    std::optional<qint64> videoSize;
    bool hasVideo = false;
    bool hidden = false;

    // Lower case, no dot ("png"); held once for the whole program.
    QString imageExtension() const;
    void setImageExtension(const QString &extension);

    // The image's and the video's names in the folder ("sunset.png",
    // "sunset-HD.mp4"). Set them after the base name: a name that begins with
    // it is kept as what follows ("png", "-HD.mp4"), held once for all the
    // items that end alike, so a large library does not hold every name
    // twice. Any other name is kept whole.
    QString imagePath() const;
    void setImagePath(const QString &path);
    std::optional<QString> videoPath() const;
    void setVideoPath(const std::optional<QString> &path);

    // The file's date and when the item was indexed, as the database holds
    // them, UTC ISO 8601 text ("2025-03-07T14:05:09Z"). In that usual form
    // each is kept as its digits in one number; any other text as it is.
    QString fileDate() const;
    void setFileDate(const QString &text);
    QString indexedAt() const;
    void setIndexedAt(const QString &text);
    // Compares two items' dates in the order of their texts.
    int compareFileDate(const MediaItem &other) const;

    bool operator==(const MediaItem &other) const;

private:
    // What few items have, shared between copies: an id or base name that
    // is not a UUID, names that do not begin with the base name, dates not of
    // the usual form, extensions past the table's capacity.
    struct Unusual : QSharedData
    {
        QString id, filename, image, video, date, indexedAt, extension;
    };
    // Holds `text` as `field` of the unusual part, or drops it there when
    // the value is held the usual way.
    void keepUnusual(bool usual, QString Unusual::*field, const QString &text);
    // A text held as `uuid` when it is one, else as `text` of the unusual part.
    QString uuidText(const UuidText &uuid, QString Unusual::*text) const;
    void setUuidText(UuidText &uuid, QString Unusual::*unusualText, const QString &text);
    // A date held as `digits` when of the usual form, else as `text` of the unusual part.
    QString dateText(qint64 digits, QString Unusual::*text) const;
    void setDate(qint64 &digits, QString Unusual::*unusualText, const QString &text);

    UuidText m_id, m_filename;
    // Each name as what follows the base name: a place in a table of endings
    // that the whole program shares, or one of these.
    static constexpr quint16 whole = 0xffff;     // the name is held whole, unusual
    static constexpr quint16 noVideo = 0xfffe;  // (the video's) there is none
    quint16 m_imageEnding = 0, m_videoEnding = noVideo;
    quint16 m_extension = 0;  // a place in the same table, or `whole`
    qint64 m_dateDigits = -1;  // the usual form's digits, 20250307140509; else -1
    qint64 m_indexedDigits = -1;  // the same of indexedAt
    QSharedDataPointer<Unusual> m_unusual;  // null while nothing is unusual
};

size_t qHash(const MediaItem &item, size_t seed = 0) noexcept;

template <>
struct std::hash<MediaItem>
{
    size_t operator()(const MediaItem &item) const noexcept { return qHash(item); }
};
