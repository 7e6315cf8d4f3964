#include "store/scanrows.h"

#include <QByteArray>
#include <QHashFunctions>

namespace {

void appendNumber(QByteArray &bytes, qint64 value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void appendText(QByteArray &bytes, std::string_view text)
{
    appendNumber(bytes, qint64(text.size()));  // length first: no two lists of texts read alike
    bytes.append(text.data(), qsizetype(text.size()));
}

} // namespace

quint64 scannedColumnsDigest(std::string_view imagePath, std::string_view imageExtension, qint64 imageSize,
                             std::optional<std::string_view> videoPath, bool hasVideo, std::optional<qint64> videoSize)
{
    // The columns written out without ambiguity, then hashed with a fixed
    // seed: the same row gives the same number in any thread.
    thread_local QByteArray bytes;
    bytes.clear();
    appendText(bytes, imagePath);
    appendText(bytes, imageExtension);
    appendNumber(bytes, imageSize);
    bytes.append(char((videoPath ? 1 : 0) | (hasVideo ? 2 : 0) | (videoSize ? 4 : 0)));
    if (videoPath)
        appendText(bytes, *videoPath);
    if (videoSize)
        appendNumber(bytes, *videoSize);
    static_assert(sizeof(size_t) == sizeof(quint64), "a 64-bit digest needs a 64-bit hash");
    return quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0x5ca1ab1e));
}

quint64 scannedColumnsDigest(const ScannedRow &row)
{
    std::optional<std::string_view> videoPath;
    if (row.videoPath)
        videoPath = *row.videoPath;
    return scannedColumnsDigest(row.imagePath, row.imageExtension, row.imageSize, videoPath, row.hasVideo,
                                row.videoSize);
}
