#include "library/thumbnailservice.h"

#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

ThumbnailService::ThumbnailService(QString mediaDirectory)
    : m_mediaDirectory(std::move(mediaDirectory))
    , m_thumbnailDirectory(QDir(m_mediaDirectory).filePath(folderName))
    , m_cache(cacheLimit)
{
    QDir().mkpath(m_thumbnailDirectory);  // a failure shows later as unwritten files
}

QString ThumbnailService::thumbnailPath(const MediaItem &item) const
{
    return QDir(m_thumbnailDirectory).filePath(item.filename + QStringLiteral(".jpg"));
}

std::optional<QImage> ThumbnailService::cached(const QString &id) const
{
    QMutexLocker lock(&m_cacheMutex);
    if (const QImage *image = m_cache.object(id))
        return *image;
    return std::nullopt;
}

void ThumbnailService::remember(const QString &id, const QImage &image)
{
    QMutexLocker lock(&m_cacheMutex);
    m_cache.insert(id, new QImage(image));
}

QFuture<std::optional<QImage>> ThumbnailService::generateThumbnail(MediaItem item)
{
    return QtConcurrent::run([self = shared_from_this(), item = std::move(item)] { return self->makeThumbnail(item); });
}

std::optional<QImage> ThumbnailService::readScaled(const QString &path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);  // EXIF orientation: the pixels come out upright
    const QSize size = reader.size();  // as stored, before any rotation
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
    if (QImage stored(file); !stored.isNull()) {
        remember(item.id, stored);
        return stored;
    }

    std::optional<QImage> image = readScaled(QDir(m_mediaDirectory).filePath(item.imagePath), maxPixelSize);
    if (!image)
        return std::nullopt;
    remember(item.id, *image);

    // Written whole or not at all: a half-written file would be reused forever.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(jpegQuality);
        if (writer.write(*image))
            out.commit();
    }
    return image;
}
