#include "library/thumbnailservice.h"

#include "library/pngdecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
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
    return QDir(m_thumbnailDirectory).filePath(item.filename() + QStringLiteral(".jpg"));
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

QThreadPool *ThumbnailService::decoderPool()
{
    static QThreadPool *const pool = Background::newPool();
    return pool;
}

QFuture<std::optional<QImage>> ThumbnailService::generateThumbnail(MediaItem item)
{
    return onDecoderThread([self = shared_from_this(), item = std::move(item)] { return self->makeThumbnail(item); });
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
    QSize scaled;
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide) {
        // Scaling keeps the aspect ratio, so the longer side is the same before
        // and after the rotation. JPEG decodes straight at a reduced scale.
        const double factor = double(maxSide) / std::max(size.width(), size.height());
        scaled = QSize(std::max(1, qRound(size.width() * factor)), std::max(1, qRound(size.height() * factor)));
    }
    // Most PNG files are read by the quicker reader, whole and then scaled as
    // Qt's reader would scale them; those it does not take go to Qt's. It
    // holds the inflated rows beside the picture, so only pictures whose two
    // copies stay within what one of Qt's decodes may hold are given to it.
    if (reader.format() == "png" && pixels * 8 <= defaultDecodeBytes) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            if (std::optional<QImage> image = PngDecoder::decode(file.readAll(), maxImagePixels)) {
                if (scaled.isValid())
                    *image = image->scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                return image;
            }
        }
    }
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> ThumbnailService::makeThumbnail(const MediaItem &item)
{
    if (std::optional<QImage> image = cached(item.id()))
        return image;

    const QString file = thumbnailPath(item);
    if (QFile stored(file); stored.open(QIODevice::ReadOnly)) {
        const QByteArray jpeg = stored.readAll();
        if (QImage image = QImage::fromData(jpeg); !image.isNull()) {
            remember(item.id(), jpeg);
            return image;
        }
    }

    std::optional<QImage> image = readScaled(QDir(m_mediaDirectory).filePath(item.imagePath()), maxPixelSize);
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
    remember(item.id(), jpeg);

    // Written whole or not at all: a half-written file would be reused forever.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size())
        out.commit();
    return image;
}

namespace {

// Reads big- or little-endian numbers of a TIFF structure, refusing any read
// outside it.
class TiffReader
{
public:
    explicit TiffReader(QByteArrayView tiff)
        : m_tiff(tiff)
    {
        m_valid = tiff.size() >= 8 && (tiff.startsWith(QByteArrayView("II*\0", 4)) || tiff.startsWith(QByteArrayView("MM\0*", 4)));
        m_big = m_valid && tiff[0] == 'M';
    }
    bool valid() const { return m_valid; }
    QByteArrayView bytes() const { return m_tiff; }

    std::optional<quint32> number(qint64 at, int size) const
    {
        if (at < 0 || at + size > m_tiff.size())
            return std::nullopt;
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint32 byte = quint8(m_tiff[at + (m_big ? i : size - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // The entries of the directory at `at`: tag -> the value of a SHORT or
    // LONG entry of one value; and, when asked, where the next directory is
    // (0 for none).
    QHash<quint16, quint32> directory(qint64 at, qint64 *next = nullptr) const
    {
        QHash<quint16, quint32> entries;
        if (next)
            *next = 0;
        const std::optional<quint32> count = number(at, 2);
        if (!count || *count > 1000)
            return entries;
        for (quint32 i = 0; i < *count; ++i) {
            const qint64 entry = at + 2 + qint64(i) * 12;
            const auto tag = number(entry, 2), type = number(entry + 2, 2), values = number(entry + 4, 4);
            if (!tag || !type || !values)
                return entries;
            if (*values != 1)
                continue;
            if (*type == 3) {  // SHORT
                if (const auto value = number(entry + 8, 2))
                    entries.insert(quint16(*tag), *value);
            } else if (*type == 4) {  // LONG
                if (const auto value = number(entry + 8, 4))
                    entries.insert(quint16(*tag), *value);
            }
        }
        if (next)
            *next = number(at + 2 + qint64(*count) * 12, 4).value_or(0);
        return entries;
    }

private:
    QByteArrayView m_tiff;
    bool m_valid = false;
    bool m_big = false;
};

// The TIFF structure of a JPEG's EXIF segment (APP1 "Exif\0\0"), from the
// file's first bytes; empty when there is none before the image data.
QByteArray exifOf(QIODevice &file)
{
    if (file.read(2) != QByteArrayLiteral("\xFF\xD8"))
        return {};
    for (int segment = 0; segment < 32; ++segment) {
        const QByteArray marker = file.read(4);
        if (marker.size() < 4 || quint8(marker[0]) != 0xFF)
            return {};
        const quint8 kind = quint8(marker[1]);
        if (kind == 0xDA || kind == 0xD9)  // the image data, or its end: no EXIF before it
            return {};
        const int length = (quint8(marker[2]) << 8 | quint8(marker[3])) - 2;
        if (length < 0)
            return {};
        if (kind == 0xE1) {
            const QByteArray payload = file.read(length);
            if (payload.size() == length && payload.startsWith(QByteArrayView("Exif\0\0", 6)))
                return payload.mid(6);
        } else if (file.skip(length) != length) {
            return {};
        }
    }
    return {};
}

// The picture turned as EXIF orientation `orientation` (1 to 8) says.
QImage upright(QImage image, quint32 orientation)
{
    QTransform turn;
    switch (orientation) {
    case 3: turn.rotate(180); break;
    case 5: case 6: case 7: turn.rotate(90); break;
    case 8: turn.rotate(270); break;
    default: break;
    }
    if (!turn.isIdentity())
        image = image.transformed(turn);
    if (orientation == 2 || orientation == 5)
        image = image.mirrored(true, false);
    else if (orientation == 4 || orientation == 7)
        image = image.mirrored(false, true);
    return image;
}

} // namespace

std::optional<QImage> ThumbnailService::embeddedThumbnail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray exif = exifOf(file);
    const TiffReader tiff(exif);
    if (!tiff.valid())
        return std::nullopt;
    constexpr quint16 orientationTag = 0x0112, offsetTag = 0x0201, lengthTag = 0x0202;
    qint64 next = 0;
    const QHash<quint16, quint32> first = tiff.directory(tiff.number(4, 4).value_or(0), &next);
    if (next <= 0)
        return std::nullopt;  // no second directory: no thumbnail
    const QHash<quint16, quint32> second = tiff.directory(next);
    const qint64 offset = second.value(offsetTag), length = second.value(lengthTag);
    if (offset <= 0 || length <= 0 || offset + length > exif.size())
        return std::nullopt;
    QImage image = QImage::fromData(tiff.bytes().sliced(offset, length), "JPEG");
    if (image.isNull())
        return std::nullopt;
    return upright(std::move(image), first.value(orientationTag, 1));
}

std::optional<QImage> ThumbnailService::standIn(const MediaItem &item) const
{
    if (item.imageExtension() != u"jpg" && item.imageExtension() != u"jpeg")
        return std::nullopt;
    {
        QMutexLocker lock(&m_cacheMutex);
        if (m_cache.contains(item.id()))
            return std::nullopt;
    }
    if (QFileInfo::exists(thumbnailPath(item)))
        return std::nullopt;
    return embeddedThumbnail(QDir(m_mediaDirectory).filePath(item.imagePath()));
}
