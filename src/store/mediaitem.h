#pragma once

#include <QHashFunctions>
#include <QSharedDataPointer>
#include <QString>

#include <optional>

// One indexed image with its optional paired video: a row of the media table.
// Paths are file names inside the library folder.
struct MediaItem
{
    QString id;
    QString filename;        // base name of the image file
    QString imageExtension;  // lower case, no dot
    qint64 imageSize = 0;
    std::optional<qint64> videoSize;
    QString indexedAt;  // UTC ISO 8601 text
    bool hasVideo = false;
    bool hidden = false;

    // The image's and the video's names in the folder ("sunset.png",
    // "sunset-HD.mp4"). Set them after `filename`: a name that begins with
    // it is kept as what follows ("png", "-HD.mp4"), held once for all the
    // items that end alike, so a large library does not hold every name
    // twice. Any other name is kept whole.
    QString imagePath() const;
    void setImagePath(const QString &path);
    std::optional<QString> videoPath() const;
    void setVideoPath(const std::optional<QString> &path);

    // The file's date as the database holds it, UTC ISO 8601 text
    // ("2025-03-07T14:05:09Z"). In that usual form it is kept as its digits
    // in one number; any other text is kept as it is.
    QString fileDate() const;
    void setFileDate(const QString &text);
    // Compares two items' dates in the order of their texts.
    int compareFileDate(const MediaItem &other) const;

    bool operator==(const MediaItem &other) const;

private:
    // What few items have, shared between copies: names that do not begin
    // with the base name, and dates not of the usual form.
    struct Unusual : QSharedData
    {
        QString image, video, date;
    };
    Unusual &unusual();

    // Each name as what follows `filename`: a place in a table of endings
    // that the whole program shares, or one of these.
    static constexpr quint16 whole = 0xffff;     // the name is held whole, unusual
    static constexpr quint16 noVideo = 0xfffe;  // (the video's) there is none
    quint16 m_imageEnding = 0, m_videoEnding = noVideo;
    qint64 m_dateDigits = -1;  // the usual form's digits, 20250307140509; else -1
    QSharedDataPointer<Unusual> m_unusual;  // null while nothing is unusual
};

size_t qHash(const MediaItem &item, size_t seed = 0) noexcept;

template <>
struct std::hash<MediaItem>
{
    size_t operator()(const MediaItem &item) const noexcept { return qHash(item); }
};
