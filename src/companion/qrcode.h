#pragma once

#include <QImage>
#include <QString>

// `text` as a QR code: one pixel per module, dark on white, with the quiet
// zone of four modules readers need around it. A null image when the text is
// too long for a code.
QImage qrCodeImage(const QString &text);
