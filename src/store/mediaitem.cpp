/*
 * Combines the fields of a media row into one hash, in a fixed order, so that items equal under
 * operator== hash alike.
 */
#include "store/mediaitem.h"

size_t qHash(const MediaItem &item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.filename);
    seed = combine(seed, item.imagePath);
    seed = combine(seed, item.imageExtension);
    seed = combine(seed, item.imageSize);
    // Presence is hashed apart from the value: a missing path and an empty one are unequal.
    seed = combine(seed, item.videoPath.has_value());
    seed = combine(seed, item.videoPath.value_or(QString()));
    seed = combine(seed, item.hasVideo);
    seed = combine(seed, item.videoSize.has_value());
    seed = combine(seed, item.videoSize.value_or(0));
    seed = combine(seed, item.fileDate);
    seed = combine(seed, item.indexedAt);
    seed = combine(seed, item.hidden);
    return seed;
}
