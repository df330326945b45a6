/*
 * Builds a grayscale QR picture for tests: ZXing encodes the text as UTF-8 into a bit matrix with
 * a 4-module margin. Each matrix cell then becomes one pixel, black where the cell is set and
 * white elsewhere.
 */
#pragma once

#include <QImage>
#include <QString>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

namespace halvex::test {

// A QR code of `text` (UTF-8), black on white with a quiet zone.
inline QImage qrCodeImage(const QString& text, int size = 300)
{
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                        .setEncoding(ZXing::CharacterSet::UTF8)
                                        .setMargin(4)
                                        .encode(text.toStdString(), size, size);
    // The image takes the matrix's own width and height, so cells map one to one onto pixels.
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < matrix.width(); ++x) {
            row[x] = matrix.get(x, y) ? 0 : 255;
        }
    }
    return image;
}

} // namespace halvex::test
