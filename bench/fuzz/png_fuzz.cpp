// libFuzzer target over the thumbnails' quick PNG reader: whatever bytes a
// file holds, reading finishes without a fault, and a picture it gives is the
// one Qt's reader gives for the same file. The chunks' CRCs are made right
// before reading, so that mutations reach the chunks and the image data
// rather than stopping at the first CRC. One difference is known and left:
// libdeflate inflates some malformed streams that zlib (under Qt's reader)
// refuses, so files whose image data zlib refuses are not compared. Built
// and run by bench/fuzz.sh.

#include "library/pngdecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The file with every whole chunk's CRC made to match its type and data;
// `pixels` gets the IDAT chunks' contents, joined.
QByteArray withRightCrcs(QByteArray file, QByteArray &pixels)
{
    qsizetype at = 8;
    while (at + 12 <= file.size()) {
        const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
        if (length > quint32(file.size() - at - 12))
            break;
        const quint32 crc = libdeflate_crc32(0, file.constData() + at + 4, length + 4);
        qToBigEndian<quint32>(crc, file.data() + at + 8 + length);
        if (std::memcmp(file.constData() + at + 4, "IDAT", 4) == 0)
            pixels.append(file.constData() + at + 8, length);
        at += 12 + qsizetype(length);
    }
    return file;
}

// Whether zlib inflates the whole stream without an error.
bool zlibTakes(const QByteArray &stream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    char out[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;  // cut short
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray pixels;
    const QByteArray file = withRightCrcs(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), pixels);
    // A small limit keeps each input quick; the reader refuses larger ones.
    const std::optional<QImage> image = PngDecoder::decode(file, 1 << 20);
    if (!image || !zlibTakes(pixels))
        return 0;
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const QImage expected = QImageReader(&buffer, "png").read();
    check(!expected.isNull());
    check(image->format() == expected.format());
    check(image->size() == expected.size());
    check(image->colorTable() == expected.colorTable());
    check(*image == expected);
    return 0;
}
