#pragma once

#include <QHashFunctions>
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
    QString fileDate;   // UTC ISO 8601 text
    QString indexedAt;  // UTC ISO 8601 text
    bool hasVideo = false;
    bool hidden = false;

    // The image's and the video's names in the folder ("sunset.png",
    // "sunset-HD.mp4"). Set them after `filename`: a name that begins with
    // it is kept as what follows ("png", "-HD.mp4"), one string for all the
    // items of a library that share it, so a large library does not hold
    // every name twice. Any other name is kept whole.
    QString imagePath() const { return m_image.name(filename); }
    void setImagePath(const QString &path) { m_image.set(filename, path); }
    std::optional<QString> videoPath() const;
    void setVideoPath(const std::optional<QString> &path);

    bool operator==(const MediaItem &other) const;

private:
    // A file name as what follows the item's base name, or whole.
    struct Name
    {
        QString rest;
        bool whole = false;
        QString name(const QString &base) const { return whole ? rest : base + rest; }
        void set(const QString &base, const QString &path);
    };
    Name m_image, m_video;
    bool m_hasVideoPath = false;
};

size_t qHash(const MediaItem &item, size_t seed = 0) noexcept;

template <>
struct std::hash<MediaItem>
{
    size_t operator()(const MediaItem &item) const noexcept { return qHash(item); }
};
