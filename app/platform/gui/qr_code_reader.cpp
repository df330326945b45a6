#include "platform/gui/qr_code_reader.h"

#include "core/companion_library.h"

#include <QDebug>

#include <mutex>

namespace halvex {

namespace {

using ReadCodesEntry = void (*)(const QImage* image, ScanReport* report);

// Loaded once, by the first reader (the page's or a worker's); later ones
// wait for it.
ReadCodesEntry codeReader()
{
    static ReadCodesEntry entry = nullptr;
    static std::once_flag loading;
    std::call_once(loading, [] {
        const QString path =
            CompanionLibrary::besideCodeAt(reinterpret_cast<const void*>(&codeReader), HALVEX_CODES_LIBRARY);
        QString problem;
        entry = reinterpret_cast<ReadCodesEntry>(CompanionLibrary::entry(path, "halvex_read_codes", problem));
        if (!entry) {
            qWarning().noquote() << "The code reader library" << path << "cannot be used:" << problem;
        }
    });
    return entry;
}

} // namespace

ScanReport readCodes(const QImage& image)
{
    if (image.isNull()) {
        return {};
    }
    ScanReport report;
    if (const ReadCodesEntry read = codeReader()) {
        read(&image, &report);
    }
    return report;
}

} // namespace halvex
