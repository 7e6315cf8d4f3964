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
    QString imagePath;       // filename + "." + imageExtension
    QString imageExtension;  // lower case, no dot
    qint64 imageSize = 0;
    std::optional<QString> videoPath;
    bool hasVideo = false;
    std::optional<qint64> videoSize;
    QString fileDate;   // UTC ISO 8601 text
    QString indexedAt;  // UTC ISO 8601 text
    bool hidden = false;

    bool operator==(const MediaItem &) const = default;
};

size_t qHash(const MediaItem &item, size_t seed = 0) noexcept;

template <>
struct std::hash<MediaItem>
{
    size_t operator()(const MediaItem &item) const noexcept { return qHash(item); }
};
