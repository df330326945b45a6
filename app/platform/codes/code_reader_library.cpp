// The code reader, in a library of its own with ZXing, loaded the first time
// a picture or a camera frame is read.
#include "platform/gui/qr_code_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace halvex {

namespace {

ScanReport readWithZXing(const QImage& image)
{
    if (image.isNull()) {
        return {};
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);

    ScanReport report;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) {
            continue;
        }
        ScannedCode code;
        if (result.contentType() != ZXing::ContentType::Binary) {
            code.text = QString::fromStdString(result.text());
        }
        report.append(code);
    }
    return report;
}

} // namespace
} // namespace halvex

extern "C" void halvex_read_codes(const QImage* image, halvex::ScanReport* report)
{
    *report = halvex::readWithZXing(*image);
}
