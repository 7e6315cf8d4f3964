#include "store/mediaitem.h"

#include <QList>

namespace {

// The endings a thread has met, each held once; a short list, since a
// library's files end in a handful of ways.
QString sharedEnding(QStringView ending)
{
    thread_local QList<QString> endings;
    for (const QString &known : std::as_const(endings))
        if (known == ending)
            return known;
    if (endings.size() >= 32)
        endings.removeFirst();
    endings.append(ending.toString());
    return endings.constLast();
}

}  // namespace

void MediaItem::Name::set(const QString &base, const QString &path)
{
    // A base name of its own ("IMG_0001" for "IMG_0001.JPG"): only the short
    // ending is kept, shared.
    whole = base.isEmpty() || !path.startsWith(base) || path.size() - base.size() > 16;
    rest = whole ? path : sharedEnding(QStringView(path).mid(base.size()));
}

std::optional<QString> MediaItem::videoPath() const
{
    return m_hasVideoPath ? std::optional<QString>(m_video.name(filename)) : std::nullopt;
}

void MediaItem::setVideoPath(const std::optional<QString> &path)
{
    m_hasVideoPath = path.has_value();
    if (path)
        m_video.set(filename, *path);
    else
        m_video = {};
}

bool MediaItem::operator==(const MediaItem &other) const
{
    return id == other.id && filename == other.filename && imageExtension == other.imageExtension
        && imageSize == other.imageSize && videoSize == other.videoSize && fileDate == other.fileDate
        && indexedAt == other.indexedAt && hasVideo == other.hasVideo && hidden == other.hidden
        && imagePath() == other.imagePath() && videoPath() == other.videoPath();
}

size_t qHash(const MediaItem &item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.filename);
    seed = combine(seed, item.imagePath());
    seed = combine(seed, item.imageExtension);
    seed = combine(seed, item.imageSize);
    const std::optional<QString> video = item.videoPath();
    seed = combine(seed, video.has_value());
    seed = combine(seed, video.value_or(QString()));
    seed = combine(seed, item.hasVideo);
    seed = combine(seed, item.videoSize.has_value());
    seed = combine(seed, item.videoSize.value_or(0));
    seed = combine(seed, item.fileDate);
    seed = combine(seed, item.indexedAt);
    seed = combine(seed, item.hidden);
    return seed;
}
