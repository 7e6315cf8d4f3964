#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

// A quick reader for the PNG files image generators write: 8 bits a sample,
// not interlaced, in grey, RGB, RGBA, grey with alpha or a palette. It
// inflates the whole image in one call and undoes the row filters a pixel at
// a time, about twice as fast as Qt's reader, which it matches pixel for
// pixel and in the image's format. Anything else (another bit depth,
// interlacing, a colour profile or gamma, EXIF data, an animation, a damaged
// or unusual chunk) gives nothing, and the caller reads the file with Qt.
namespace PngDecoder {

// The picture in `file` (a whole PNG file), or nothing when this reader does
// not take it. Pictures over `maxPixels` give nothing too.
std::optional<QImage> decode(QByteArrayView file, qint64 maxPixels);

} // namespace PngDecoder
