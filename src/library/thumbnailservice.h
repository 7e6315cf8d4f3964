#pragma once

#include "shared/background.h"
#include "store/mediaitem.h"

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// Makes, caches and stores the small picture of an item's image: in memory
// (the last 200 images) and as ".thumbnails/<filename>.jpg" in the library
// folder. A stored file is used for that base name from then on. Memory holds
// the JPEG bytes, a twentieth of the decoded picture, and decoding them again
// takes about a millisecond on the thread that asks. Make it with
// std::make_shared: a running generation keeps its service alive.
class ThumbnailService : public std::enable_shared_from_this<ThumbnailService>
{
public:
    static constexpr int maxPixelSize = 344;
    static constexpr int jpegQuality = 80;
    static constexpr int cacheLimit = 200;
    // The largest image a thumbnail is made of. Formats that cannot decode at a
    // reduced scale need the whole picture in memory first (up to 8 bytes a
    // pixel), so such large decodes run one at a time.
    static constexpr qint64 maxImagePixels = 150'000'000;
    static inline const QString folderName = QStringLiteral(".thumbnails");

    explicit ThumbnailService(QString mediaDirectory);
    virtual ~ThumbnailService() = default;

    const QString &mediaDirectory() const { return m_mediaDirectory; }
    const QString &thumbnailDirectory() const { return m_thumbnailDirectory; }
    QString thumbnailPath(const MediaItem &item) const;

    // The thumbnail, made on the background executor when it is neither in
    // memory nor on disk; nothing when the image cannot be read.
    virtual QFuture<std::optional<QImage>> generateThumbnail(MediaItem item);
    // The same, on the calling thread.
    std::optional<QImage> makeThumbnail(const MediaItem &item);
    // Runs `work` where generateThumbnail() makes thumbnails: on background
    // threads of their own, below the window's.
    template <typename Work>
    static auto onDecoderThread(Work work)
    {
        return Background::run(decoderPool(), std::move(work));
    }

    // What a tile shows while its thumbnail is being made, when there is
    // something better than a blank: the small picture a camera embeds in a
    // JPEG's EXIF data (read from the file's first bytes, no decode of the
    // image itself). Nothing when the thumbnail is ready anyway (in memory or
    // stored) or the file carries none.
    std::optional<QImage> standIn(const MediaItem &item) const;
    // The EXIF thumbnail of the JPEG file at `path`, upright; nothing when
    // there is none or it cannot be read.
    static std::optional<QImage> embeddedThumbnail(const QString &path);

    // The picture from memory, decoded; nothing when it is not there.
    std::optional<QImage> cached(const QString &id) const;

    // Decodes `path` upright, scaled so that its longer side is at most
    // `maxSide` (never enlarged), from the full image. Images over
    // maxImagePixels give nothing.
    static std::optional<QImage> readScaled(const QString &path, int maxSide);

private:
    static QThreadPool *decoderPool();
    void remember(const QString &id, const QByteArray &jpeg);

    const QString m_mediaDirectory;
    const QString m_thumbnailDirectory;
    mutable QMutex m_cacheMutex;
    QCache<QString, QByteArray> m_cache;
};
