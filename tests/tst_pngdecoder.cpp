// The quick PNG reader of the thumbnails: the same pictures as Qt's reader,
// every row filter undone for every colour type, and the files it leaves to
// Qt's reader (other layouts, colour management, damage) left to it.

#include "library/pngdecoder.h"
#include "library/thumbnailservice.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Builds PNG files in memory and compares PngDecoder with Qt's reader on them. Some files come
// from Qt's own writer; others are put together chunk by chunk, which gives control over row
// filters, extra chunks and damage. Files the decoder supports must give the same picture as Qt,
// while the rest must be refused with an empty result. Random samples come from fixed seeds, so
// the files are the same on every run.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    // The CRC covers type and data but not the length, and the length counts the data alone.
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(libdeflate_crc32(0, body.constData(), size_t(body.size())), crc.data());
    return out + body + crc;
}

QByteArray zlib(const QByteArray &raw)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    // The bound is the largest size the compressed stream can have, so compression cannot run out
    // of room; the buffer is then cut to the size really used.
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor, size_t(raw.size()))), '\0');
    out.resize(qsizetype(libdeflate_zlib_compress(compressor, raw.constData(), size_t(raw.size()), out.data(), size_t(out.size()))));
    libdeflate_free_compressor(compressor);
    return out;
}

// Picks the neighbour closest to a + b - c. Ties go to a, then b, and a reader must break them the
// same way. For a = 9, b = 3, c = 5 the estimate is 7; a and c are both 2 away, so the result is
// 9.
int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG written by hand: `rows` of random samples (indices below `colours`
// for a palette), row y filtered with filter y % 5, so that every filter
// meets every colour type. `extra` chunks go before the image data.
QByteArray handMadePng(quint8 colourType, int width, int height, QByteArray extra = {}, int colours = 256)
{
    // Colour types 0 (grey) and 3 (palette) have one channel, 4 (grey and alpha) two, 2 (RGB)
    // three and 6 (RGBA) four. At 8 bits a sample this is also the number of bytes from a pixel to
    // its left neighbour, which the filters need.
    const int channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    // Seeded by type and width, so two calls with the same arguments give the same bytes.
    QRandomGenerator random(colourType * 31u + quint32(width));
    const int rowBytes = width * channels;
    QList<QByteArray> rows;
    for (int y = 0; y < height; ++y) {
        QByteArray row(rowBytes, '\0');
        for (int i = 0; i < rowBytes; ++i)
            row[i] = char(colourType == 3 ? random.bounded(colours) : random.bounded(256));
        rows << row;
    }
    QByteArray raw;
    const QByteArray blank(rowBytes, '\0');
    for (int y = 0; y < height; ++y) {
        const int filter = y % 5;
        const auto *row = reinterpret_cast<const quint8 *>(rows[y].constData());
        const auto *above = reinterpret_cast<const quint8 *>(y ? rows[y - 1].constData() : blank.constData());
        raw += char(filter);
        for (int i = 0; i < rowBytes; ++i) {
            // a is the byte to the left, b the one above, c the one above a. Neighbours outside
            // the picture count as 0.
            const int a = i >= channels ? row[i - channels] : 0, b = above[i], c = i >= channels ? above[i - channels] : 0;
            const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
            // The difference wraps at 256: a sample of 3 with a prediction of 5 is stored as 254,
            // and the reader gets 254 + 5 = 259, which is 3 again.
            raw += char(row[i] - predicted);
        }
    }
    // The last three bytes stay 0: standard compression, standard filters, no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = char(colourType);
    if (colourType == 3) {
        QByteArray palette;
        for (int i = 0; i < colours; ++i)
            palette.append(char(i)).append(char(255 - i)).append(char(i * 7));
        // Prepended, because a tRNS chunk in `extra` has to come after the palette it refers to.
        extra.prepend(chunk("PLTE", palette));
    }
    // Two chunks of image data, as writers that flush in pieces make.
    const QByteArray pixels = zlib(raw);
    // The cut falls inside one zlib stream, so a reader has to join the data of both chunks before
    // inflating.
    const qsizetype half = pixels.size() / 2;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + extra + chunk("IDAT", pixels.left(half))
           + chunk("IDAT", pixels.mid(half)) + chunk("IEND", {});
}

QByteArray written(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// Soft gradients and noise, which Qt's writer stores with a mix of filters.
QImage painted(QImage::Format format, int width = 61, int height = 47)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    // qRgba() keeps the low 8 bits of each value, so in wider pictures the gradients start over: x
    // = 64 gives red 256, stored as 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 5, (x * y + int(random.bounded(16))) % 256, 255 - x));
    if (format == QImage::Format_Indexed8)
        return image.convertToFormat(format, Qt::ThresholdDither);
    return image.convertToFormat(format);
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both pictures must have the same size, since b is read at a's coordinates; the caller checks
    // that first.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

QImage readByQt(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").read();
}

} // namespace

class TestPngDecoder : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("RGB, Qt's writer") << written(painted(QImage::Format_RGB32));
        QTest::newRow("RGBA, Qt's writer") << written(painted(QImage::Format_ARGB32));
        QTest::newRow("grey, Qt's writer") << written(painted(QImage::Format_Grayscale8));
        QTest::newRow("palette, Qt's writer") << written(painted(QImage::Format_Indexed8));
        QTest::newRow("palette with alpha, Qt's writer")
            << written(painted(QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
        QTest::newRow("grey, every filter") << handMadePng(0, 7, 15);
        QTest::newRow("grey and alpha, every filter") << handMadePng(4, 7, 15);
        QTest::newRow("RGB, every filter") << handMadePng(2, 7, 15);
        QTest::newRow("RGBA, every filter") << handMadePng(6, 7, 15);
        QTest::newRow("palette of 40, every filter") << handMadePng(3, 7, 15, {}, 40);
        // Four alpha values for twelve colours: the other eight stay opaque. The explicit length
        // is needed because the literal starts with a zero byte.
        QTest::newRow("palette, some transparent") << handMadePng(3, 9, 10, chunk("tRNS", QByteArray("\x00\x80\xff\x10", 4)), 12);
        QTest::newRow("one pixel") << handMadePng(2, 1, 1);
        QTest::newRow("sRGB chunk") << handMadePng(2, 5, 5, chunk("sRGB", QByteArray(1, '\0')));
        // The length of 19 keeps the zero byte between keyword and text: 10 + 1 + 8.
        QTest::newRow("text chunks") << handMadePng(6, 5, 5, chunk("tEXt", QByteArray("parameters\0a prompt", 19)) + chunk("pHYs", QByteArray(9, '\1')));
    }

    void sameAsQt()
    {
        QFETCH(QByteArray, file);
        const QImage expected = readByQt(file);
        // Without a picture from Qt there would be nothing to compare with.
        QVERIFY(!expected.isNull());
        const std::optional<QImage> image = PngDecoder::decode(file, ThumbnailService::maxImagePixels);
        QVERIFY(image);
        QCOMPARE(image->format(), expected.format());
        QCOMPARE(image->size(), expected.size());
        QCOMPARE(image->colorTable(), expected.colorTable());
        QCOMPARE(image->colorSpace(), expected.colorSpace());
        QCOMPARE(*image, expected);
    }

    void thumbnailSameAsQtsScaledRead()
    {
        // The scaled picture the thumbnail is made of is the one Qt's reader
        // gives when asked for that size, but for rounding.
        QTemporaryDir dir;
        QFile file(dir.filePath("a.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written(painted(QImage::Format_RGB32, 900, 700)));
        file.close();
        QImageReader reader(file.fileName());
        // 900 by 700 brought to a width of 344 gives a height of 267.6, rounded to 268.
        reader.setScaledSize(QSize(344, 268));
        const QImage expected = reader.read();
        const std::optional<QImage> image = ThumbnailService::readScaled(file.fileName(), ThumbnailService::maxPixelSize);
        QVERIFY(image);
        QCOMPARE(image->format(), expected.format());
        QCOMPARE(image->size(), expected.size());
        QVERIFY(largestDifference(*image, expected) <= 1);
    }

    void othersLeftToQt_data()
    {
        QTest::addColumn<QByteArray>("file");
        // False means that Qt's result is not checked, not that Qt must fail.
        QTest::addColumn<bool>("qtReadsIt");
        const QByteArray good = handMadePng(2, 6, 6);
        QByteArray sixteenBit = written(painted(QImage::Format_RGBA64));
        QByteArray interlaced = good;
        // 8 bytes of signature, 8 of length and type, then the last of the 13 header bytes. The
        // whole chunk is 25 bytes long and is replaced to renew its CRC.
        interlaced[8 + 8 + 12] = 1;  // IHDR's interlace byte, its CRC made again below
        interlaced.replace(8, 25, chunk("IHDR", interlaced.mid(16, 13)));
        QByteArray damagedPixels = good;
        // Skips the four letters of the type and changes the third data byte.
        damagedPixels[damagedPixels.indexOf("IDAT") + 6] ^= 0x55;  // the CRC no longer matches
        QByteArray wrongLength = handMadePng(2, 6, 6);
        wrongLength.replace(16 + 4, 4, QByteArray("\0\0\0\5", 4));  // five rows claimed, six stored
        wrongLength.replace(8, 25, chunk("IHDR", wrongLength.mid(16, 13)));

        // Indices up to 255 with a palette of 40 colours.
        QByteArray pastThePalette = handMadePng(3, 6, 6, {}, 256);
        // The palette starts at 33, after the signature (8) and IHDR (25), and takes 12 + 256 * 3
        // bytes. The new one has 120 / 3 = 40 entries.
        pastThePalette.replace(33, 12 + 768, chunk("PLTE", QByteArray(120, '\x40')));

        QTest::newRow("16 bits a sample") << sixteenBit << true;
        QTest::newRow("1 bit a pixel") << written(painted(QImage::Format_Mono)) << true;
        QTest::newRow("gamma") << handMadePng(2, 6, 6, chunk("gAMA", QByteArray("\0\0\xb1\x8f", 4))) << true;
        // A name, its closing zero, compression method 0, then a compressed "x" in place of a real
        // profile.
        QTest::newRow("colour profile") << handMadePng(2, 6, 6, chunk("iCCP", QByteArray("p\0\0", 3) + zlib("x"))) << false;
        QTest::newRow("one colour transparent") << handMadePng(2, 6, 6, chunk("tRNS", QByteArray(6, '\0'))) << true;
        QTest::newRow("interlaced") << interlaced << false;
        QTest::newRow("damaged image data") << damagedPixels << false;
        // Removes the 12 bytes of IEND and the last 8 of the image data chunk: its CRC and four
        // data bytes.
        QTest::newRow("cut short") << good.left(good.size() - 20) << false;
        QTest::newRow("more rows than the header says") << wrongLength << true;
        QTest::newRow("palette index past the palette") << pastThePalette << true;
        const QByteArray sRgb = chunk("sRGB", QByteArray(1, '\0'));
        QTest::newRow("sRGB twice") << handMadePng(2, 6, 6, sRgb + sRgb) << true;
        QTest::newRow("sRGB of no known intent") << handMadePng(2, 6, 6, chunk("sRGB", QByteArray(1, '\x09'))) << true;
        QTest::newRow("chunk type not of letters") << handMadePng(2, 6, 6, chunk("sR=B", QByteArray(1, '\0'))) << false;
        QTest::newRow("transparency twice")
            << handMadePng(3, 6, 6, chunk("tRNS", QByteArray(2, '\x80')) + chunk("tRNS", QByteArray(2, '\x10')), 8) << false;
        QTest::newRow("not a PNG") << QByteArray("GIF89a") << false;
    }

    void othersLeftToQt()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, qtReadsIt);
        QVERIFY(!PngDecoder::decode(file, ThumbnailService::maxImagePixels));
        if (qtReadsIt)
            QVERIFY(!readByQt(file).isNull());
    }

    void largePicturesRefused()
    {
        const QByteArray file = handMadePng(2, 20, 10);
        // 20 * 10 = 200 pixels: a picture exactly at the limit is accepted, one pixel over is
        // refused.
        QVERIFY(PngDecoder::decode(file, 200));
        QVERIFY(!PngDecoder::decode(file, 199));
    }
};

QTEST_MAIN(TestPngDecoder)
#include "tst_pngdecoder.moc"
