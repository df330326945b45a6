#include "diagnostics/diagnostics_archive.h"

#include "core/companion_library.h"
#include "core/errors.h"

#include <mutex>

namespace halvex {

namespace {

struct LoadedArchiveLibrary
{
    BundleArchiveEntries entries;
    QString problem;
};

// Loaded once, by the first caller; later ones wait for it.
const LoadedArchiveLibrary& archiveLibrary()
{
    static LoadedArchiveLibrary library;
    static std::once_flag loading;
    std::call_once(loading, [] {
        const QString path =
            CompanionLibrary::besideCodeAt(reinterpret_cast<const void*>(&archiveLibrary), HALVEX_ARCHIVE_LIBRARY);
        const auto entry = reinterpret_cast<BundleArchiveEntry>(
            CompanionLibrary::entry(path, bundleArchiveEntrySymbol, library.problem));
        if (entry) {
            entry(&library.entries);
        }
        if (!library.entries.write || !library.entries.read) {
            library.entries = {};
            library.problem = u"The archive library " + path + u" cannot be used: " + library.problem;
        }
    });
    return library;
}

const BundleArchiveEntries& entries()
{
    const LoadedArchiveLibrary& library = archiveLibrary();
    if (!library.entries.write) {
        throw Exception(library.problem);
    }
    return library.entries;
}

} // namespace

void writeBundleArchive(const QString& path, const QList<BundleFile>& files)
{
    entries().write(path, files);
}

QList<BundleFile> readBundleArchive(const QString& path)
{
    return entries().read(path);
}

} // namespace halvex
