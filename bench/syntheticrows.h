#pragma once

// Library rows made up for the benchmarks.

#include "shared/timestamps.h"
#include "store/mediaitem.h"

// The i-th row of a synthetic library: a PNG named `filename` with a size of
// its own, every second one with a video, each 37 seconds older than the one
// before.
inline MediaItem syntheticRow(const QString &filename, int i)
{
    MediaItem m;
    m.setId(newUuidString());
    m.setFilename(filename);
    m.setImageExtension(QStringLiteral("png"));
    m.setImagePath(m.filename() + QStringLiteral(".png"));
    m.imageSize = 1000 + i;
    m.hasVideo = i % 2 == 0;
    if (m.hasVideo) {
        m.setVideoPath(m.filename() + QStringLiteral(".mp4"));
        m.setVideoSize(5000);
    }
    m.setFileDate(isoTimestamp(1'700'000'000 - qint64(i) * 37));
    m.setIndexedAt(m.fileDate());
    return m;
}
