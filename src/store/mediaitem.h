#pragma once

#include <QHashFunctions>
#include <QSharedDataPointer>
#include <QString>

#include "shared/packedtext.h"

#include <limits>
#include <optional>

// One indexed image with its optional paired video: a row of the media table.
// Paths are file names inside the library folder.
struct MediaItem
{
    // The item's id and the image file's base name ("sunset"), each held
    // without a string of its own when it is a UUID, as those of generated
    // media are.
    QString id() const { return m_id.toString(); }
    void setId(const QString &id) { m_id = PackedText(id); }
    QString filename() const { return m_filename.toString(); }
    void setFilename(const QString &filename) { m_filename = PackedText(filename); }
    // The id and base name as they are held: compared and hashed without
    // making their texts, as a large library's lists are.
    const PackedText &packedId() const { return m_id; }
    const PackedText &packedFilename() const { return m_filename; }

    qint64 imageSize = 0;
    std::optional<qint64> videoSize() const;
    void setVideoSize(std::optional<qint64> size);
    // hasVideo and hidden are declared last, where they fill the space the
    // name endings leave.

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
    // What few items have, shared between copies: names that do not begin
    // with the base name, dates not of the usual form, extensions past the
    // table's capacity.
    struct Unusual : QSharedData
    {
        QString image, video, date, indexedAt, extension;
    };
    // Holds `text` as `field` of the unusual part, or drops it there when
    // the value is held the usual way.
    void keepUnusual(bool usual, QString Unusual::*field, const QString &text);
    // A date held as `digits` when of the usual form, else as `text` of the unusual part.
    QString dateText(qint64 digits, QString Unusual::*text) const;
    void setDate(qint64 &digits, QString Unusual::*unusualText, const QString &text);

    PackedText m_id, m_filename;
    static constexpr qint64 noVideoSize = std::numeric_limits<qint64>::min();
    qint64 m_videoSize = noVideoSize;
    qint64 m_dateDigits = -1;  // the usual form's digits, 20250307140509; else -1
    qint64 m_indexedDigits = -1;  // the same of indexedAt
    QSharedDataPointer<Unusual> m_unusual;  // null while nothing is unusual
    // Each name as what follows the base name: a place in a table of endings
    // that the whole program shares, or one of these.
    static constexpr quint16 whole = 0xffff;     // the name is held whole, unusual
    static constexpr quint16 noVideo = 0xfffe;  // (the video's) there is none
    quint16 m_imageEnding = 0, m_videoEnding = noVideo;
    quint16 m_extension = 0;  // a place in the same table, or `whole`

public:
    bool hasVideo = false;
    bool hidden = false;
};

static_assert(sizeof(MediaItem) <= 96, "a large library holds hundreds of thousands");

size_t qHash(const MediaItem &item, size_t seed = 0) noexcept;

template <>
struct std::hash<MediaItem>
{
    size_t operator()(const MediaItem &item) const noexcept { return qHash(item); }
};
