#include "library/thumbnailservice.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

ThumbnailService::ThumbnailService(QString mediaDirectory)
    : m_mediaDirectory(std::move(mediaDirectory))
    , m_thumbnailDirectory(QDir(m_mediaDirectory).filePath(folderName))
    , m_cache(cacheLimit)
{
    // Inside the library's folder only: a folder that is missing is not made
    // anew. A failure shows later as unwritten files.
    QDir(m_mediaDirectory).mkdir(folderName);
}

QString ThumbnailService::thumbnailPath(const MediaItem &item) const
{
    return QDir(m_thumbnailDirectory).filePath(item.filename + QStringLiteral(".jpg"));
}

std::optional<QImage> ThumbnailService::cached(const QString &id) const
{
    QByteArray jpeg;
    {
        QMutexLocker lock(&m_cacheMutex);
        if (const QByteArray *bytes = m_cache.object(id))
            jpeg = *bytes;  // shared, not copied; decoded outside the lock
    }
    if (jpeg.isNull())
        return std::nullopt;
    QImage image = QImage::fromData(jpeg, "JPEG");
    if (image.isNull())
        return std::nullopt;
    return image;
}

void ThumbnailService::remember(const QString &id, const QByteArray &jpeg)
{
    QMutexLocker lock(&m_cacheMutex);
    m_cache.insert(id, new QByteArray(jpeg));
}

QFuture<std::optional<QImage>> ThumbnailService::generateThumbnail(MediaItem item)
{
    return QtConcurrent::run([self = shared_from_this(), item = std::move(item)] { return self->makeThumbnail(item); });
}

namespace {

// Qt refuses to decode an image over 128 MB (about 33 megapixels) by default,
// which would leave large PNG, WebP and GIF images without a thumbnail. The
// limit is raised to what maxImagePixels needs at 8 bytes a pixel; decodes
// that may go over the default one take turns, so the memory they hold stays
// bounded however many run at once.
constexpr qint64 defaultDecodeBytes = 128LL * 1024 * 1024;
constexpr int raisedAllocationLimitMB = int(ThumbnailService::maxImagePixels * 8 / (1024 * 1024)) + 1;

std::mutex &largeDecodeTurn()
{
    static std::mutex turn;
    return turn;
}

void raiseAllocationLimit()
{
    static std::once_flag raised;
    std::call_once(raised, [] {
        if (QImageReader::allocationLimit() < raisedAllocationLimitMB)
            QImageReader::setAllocationLimit(raisedAllocationLimitMB);
    });
}

} // namespace

std::optional<QImage> ThumbnailService::readScaled(const QString &path, int maxSide)
{
    raiseAllocationLimit();
    QImageReader reader(path);
    reader.setAutoTransform(true);  // EXIF orientation: the pixels come out upright
    const QSize size = reader.size();  // as stored, before any rotation
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    if (pixels > maxImagePixels)
        return std::nullopt;
    std::unique_lock<std::mutex> turn(largeDecodeTurn(), std::defer_lock);
    if (pixels * 4 > defaultDecodeBytes)
        turn.lock();
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide) {
        // Scaling keeps the aspect ratio, so the longer side is the same before
        // and after the rotation. JPEG decodes straight at a reduced scale.
        const double factor = double(maxSide) / std::max(size.width(), size.height());
        reader.setScaledSize(QSize(std::max(1, qRound(size.width() * factor)),
                                   std::max(1, qRound(size.height() * factor))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> ThumbnailService::makeThumbnail(const MediaItem &item)
{
    if (std::optional<QImage> image = cached(item.id))
        return image;

    const QString file = thumbnailPath(item);
    if (QFile stored(file); stored.open(QIODevice::ReadOnly)) {
        const QByteArray jpeg = stored.readAll();
        if (QImage image = QImage::fromData(jpeg); !image.isNull()) {
            remember(item.id, jpeg);
            return image;
        }
    }

    std::optional<QImage> image = readScaled(QDir(m_mediaDirectory).filePath(item.imagePath), maxPixelSize);
    if (!image)
        return std::nullopt;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(jpegQuality);
        if (!writer.write(*image))
            return image;  // shown this once, made again next time
    }
    remember(item.id, jpeg);

    // Written whole or not at all: a half-written file would be reused forever.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size())
        out.commit();
    return image;
}
