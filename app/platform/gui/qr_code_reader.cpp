#include "platform/gui/qr_code_reader.h"

#include "core/companion_library.h"

#include <QDebug>

namespace halvex {

namespace {

using ReadCodesEntry = void (*)(const QImage* image, ScanReport* report);

ReadCodesEntry codeReader()
{
    // Loaded by the first reader (the page's or a worker's); later ones wait
    // for it.
    static const ReadCodesEntry entry = [] {
        const CompanionLibrary::LoadedEntry loaded = CompanionLibrary::loadBeside(
            reinterpret_cast<const void*>(&codeReader), HALVEX_CODES_LIBRARY, "halvex_read_codes");
        if (!loaded.function) {
            qWarning().noquote() << loaded.problem;
        }
        return reinterpret_cast<ReadCodesEntry>(loaded.function);
    }();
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
