/*
 * Encodes text as a QR code with libqrencode and paints its modules into a grayscale image, one
 * byte per pixel.
 */
#include "companion/qrcode.h"

#include <qrencode.h>

#include <memory>

QImage qrCodeImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits the bytes.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    constexpr int quiet = 4;
    const int width = code->width;
    QImage image(width + 2 * quiet, width + 2 * quiet, QImage::Format_Grayscale8);
    image.fill(255);
    // Goes through scanLine() because QImage pads its rows to four bytes: a 21-module code gives
    // 29 pixels but 32 bytes a row.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)  // the lowest bit: a dark module
                image.scanLine(y + quiet)[x + quiet] = 0;
    return image;
}
