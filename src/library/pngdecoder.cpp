#include "library/pngdecoder.h"

#include <QColorSpace>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

quint32 bigEndian32(const char *bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

bool isType(const char *type, const char (&name)[5])
{
    return std::memcmp(type, name, 4) == 0;
}

// Chunk types are four ASCII letters.
bool isChunkType(const char *type)
{
    return std::all_of(type, type + 4, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// What the chunks before the pixels say.
struct Layout
{
    quint32 width = 0;
    quint32 height = 0;
    quint8 colourType = 0;
    int channels = 0;  // bytes a pixel: 8 bits a sample
    QList<QRgb> palette;
    bool sRgb = false;
    QByteArray pixels;  // the IDAT chunks' contents, joined
};

int channelsOf(quint8 colourType)
{
    switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey, alpha
    case 6: return 4;  // RGBA
    default: return 0;
    }
}

// The file's chunks, checked (lengths, CRCs, order); nothing when the file is
// not one this reader takes.
std::optional<Layout> readChunks(QByteArrayView file)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return std::nullopt;
    Layout layout;
    bool header = false, pixelsBegun = false, pixelsEnded = false;
    std::optional<QByteArray> transparency;
    qsizetype at = 8;
    while (true) {
        if (at + 12 > file.size())
            return std::nullopt;  // no IEND: cut short
        const quint32 length = bigEndian32(file.data() + at);
        if (length > quint32(file.size() - at - 12))
            return std::nullopt;
        const char *type = file.data() + at + 4;
        const char *data = type + 4;
        if (!isChunkType(type) || libdeflate_crc32(0, type, length + 4) != bigEndian32(data + length))
            return std::nullopt;
        at += 12 + qsizetype(length);

        if (!header) {
            if (!isType(type, "IHDR") || length != 13)
                return std::nullopt;
            layout.width = bigEndian32(data);
            layout.height = bigEndian32(data + 4);
            const quint8 depth = quint8(data[8]), compression = quint8(data[10]), filter = quint8(data[11]),
                         interlace = quint8(data[12]);
            layout.colourType = quint8(data[9]);
            layout.channels = channelsOf(layout.colourType);
            if (layout.width == 0 || layout.height == 0 || layout.width > 0x7fffffff || layout.height > 0x7fffffff
                || depth != 8 || layout.channels == 0 || compression != 0 || filter != 0 || interlace != 0)
                return std::nullopt;
            header = true;
            continue;
        }
        if (isType(type, "IDAT")) {
            if (pixelsEnded)
                return std::nullopt;  // the image data must be one run of chunks
            layout.pixels.append(data, length);
            pixelsBegun = true;
            continue;
        }
        if (pixelsBegun)
            pixelsEnded = true;
        if (isType(type, "IEND"))
            break;
        // The palette, then its transparency, each once and before the image
        // data; readers differ on the rest.
        if (isType(type, "tRNS")) {
            if (pixelsBegun || transparency)
                return std::nullopt;
            transparency = QByteArray(data, length);
        } else if (isType(type, "PLTE")) {
            if (pixelsBegun || transparency || !layout.palette.isEmpty() || length == 0 || length % 3 != 0
                || length > 768)
                return std::nullopt;
            for (quint32 i = 0; i < length; i += 3)
                layout.palette.append(qRgb(quint8(data[i]), quint8(data[i + 1]), quint8(data[i + 2])));
        } else if (isType(type, "sRGB")) {
            if (layout.sRgb || length != 1 || quint8(data[0]) > 3)
                return std::nullopt;  // twice, or not one of the four rendering intents
            layout.sRgb = true;
        } else if (isType(type, "iCCP") || isType(type, "gAMA") || isType(type, "cHRM") || isType(type, "eXIf")
                   || isType(type, "acTL")) {
            return std::nullopt;  // colour management, orientation, animation: Qt's reader knows them
        } else if (!(type[0] & 0x20)) {
            return std::nullopt;  // a critical chunk this reader does not know
        }
    }
    if (!pixelsBegun)
        return std::nullopt;
    if (layout.colourType == 3) {
        const QByteArray alphas = transparency.value_or(QByteArray());
        if (layout.palette.isEmpty() || alphas.size() > layout.palette.size())
            return std::nullopt;
        for (qsizetype i = 0; i < alphas.size(); ++i)
            layout.palette[i] = qRgba(qRed(layout.palette[i]), qGreen(layout.palette[i]), qBlue(layout.palette[i]),
                                      quint8(alphas[i]));
    } else if (transparency) {
        return std::nullopt;  // one colour made transparent: Qt's reader
    }
    return layout;
}

int paethPredictor(int left, int above, int upperLeft)
{
    const int towardsLeft = above - upperLeft, towardsAbove = left - upperLeft;
    const int distanceLeft = std::abs(towardsLeft), distanceAbove = std::abs(towardsAbove),
              distanceUpperLeft = std::abs(towardsLeft + towardsAbove);
    const int second = distanceAbove <= distanceUpperLeft ? above : upperLeft;
    return distanceLeft <= distanceAbove && distanceLeft <= distanceUpperLeft ? left : second;
}

enum Filter : quint8 { None, Sub, Up, Average, Paeth };

// Filters that predict from the pixel on the left, undone a pixel at a time
// with each channel's left and upper-left values kept in registers: one
// dependency chain per channel instead of one through memory for every byte.
template <Filter filter, int channels>
void undoFromLeft(quint8 *row, const quint8 *above, size_t length)
{
    int left[channels] = {}, upperLeft[channels] = {};
    for (size_t i = 0; i < length; i += channels) {
        for (int k = 0; k < channels; ++k) {
            const int up = above[i + k];
            int predicted = left[k];
            if constexpr (filter == Average)
                predicted = (left[k] + up) >> 1;
            else if constexpr (filter == Paeth)
                predicted = paethPredictor(left[k], up, upperLeft[k]);
            left[k] = quint8(row[i + k] + predicted);
            row[i + k] = quint8(left[k]);
            upperLeft[k] = up;
        }
    }
}

template <Filter filter>
void undoFromLeft(quint8 *row, const quint8 *above, size_t length, int channels)
{
    switch (channels) {
    case 1: undoFromLeft<filter, 1>(row, above, length); break;
    case 2: undoFromLeft<filter, 2>(row, above, length); break;
    case 3: undoFromLeft<filter, 3>(row, above, length); break;
    default: undoFromLeft<filter, 4>(row, above, length); break;
    }
}

// Undoes row filter `filter` on `row` (`length` bytes) in place, given the
// row above it as it was before filtering.
bool unfilter(quint8 filter, quint8 *row, const quint8 *above, size_t length, int channels)
{
    switch (filter) {
    case None:
        return true;
    case Sub:
        undoFromLeft<Sub>(row, above, length, channels);
        return true;
    case Up:
        for (size_t i = 0; i < length; ++i)
            row[i] = quint8(row[i] + above[i]);
        return true;
    case Average:
        undoFromLeft<Average>(row, above, length, channels);
        return true;
    case Paeth:
        undoFromLeft<Paeth>(row, above, length, channels);
        return true;
    default:
        return false;
    }
}

// One unfiltered row into the image's line, in the format Qt's reader gives
// that colour type.
bool convertRow(const Layout &layout, const quint8 *row, uchar *line)
{
    const quint32 width = layout.width;
    auto *out = reinterpret_cast<QRgb *>(line);
    switch (layout.colourType) {
    case 0:
        std::memcpy(line, row, width);
        return true;
    case 2:
        for (quint32 x = 0; x < width; ++x, row += 3)
            out[x] = qRgb(row[0], row[1], row[2]);
        return true;
    case 3: {
        quint8 highest = 0;
        for (quint32 x = 0; x < width; ++x)
            highest = std::max(highest, row[x]);
        if (highest >= layout.palette.size())
            return false;  // an index past the palette: Qt's reader decides
        std::memcpy(line, row, width);
        return true;
    }
    case 4:
        for (quint32 x = 0; x < width; ++x, row += 2)
            out[x] = qRgba(row[0], row[0], row[0], row[1]);
        return true;
    default:
        for (quint32 x = 0; x < width; ++x, row += 4)
            out[x] = qRgba(row[0], row[1], row[2], row[3]);
        return true;
    }
}

QImage::Format formatOf(quint8 colourType)
{
    switch (colourType) {
    case 0: return QImage::Format_Grayscale8;
    case 2: return QImage::Format_RGB32;
    case 3: return QImage::Format_Indexed8;
    default: return QImage::Format_ARGB32;
    }
}

} // namespace

std::optional<QImage> PngDecoder::decode(QByteArrayView file, qint64 maxPixels)
{
    std::optional<Layout> layout = readChunks(file);
    if (!layout || qint64(layout->width) * layout->height > maxPixels)
        return std::nullopt;

    const size_t rowBytes = size_t(layout->width) * size_t(layout->channels);
    const size_t stride = rowBytes + 1;  // each row starts with its filter type
    const size_t rawBytes = stride * layout->height;
    auto raw = std::make_unique_for_overwrite<quint8[]>(rawBytes);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    size_t inflated = 0;
    if (!inflater
        || libdeflate_zlib_decompress(inflater.get(), layout->pixels.constData(), size_t(layout->pixels.size()),
                                      raw.get(), rawBytes, &inflated)
               != LIBDEFLATE_SUCCESS
        || inflated != rawBytes)
        return std::nullopt;  // damaged, or more or fewer bytes than the rows need
    layout->pixels = QByteArray();

    QImage image(int(layout->width), int(layout->height), formatOf(layout->colourType));
    if (image.isNull())
        return std::nullopt;
    if (layout->colourType == 3)
        image.setColorTable(layout->palette);
    if (layout->sRgb)
        image.setColorSpace(QColorSpace::SRgb);

    const std::vector<quint8> blank(rowBytes, 0);
    const quint8 *above = blank.data();
    for (quint32 y = 0; y < layout->height; ++y) {
        quint8 *row = raw.get() + size_t(y) * stride;
        if (!unfilter(row[0], row + 1, above, rowBytes, layout->channels) || !convertRow(*layout, row + 1, image.scanLine(int(y))))
            return std::nullopt;
        above = row + 1;
    }
    return image;
}
