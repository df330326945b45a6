/*
 * Forwards bundle archive writes and reads to a separately loaded library, whose entry function
 * fills a table of two function pointers. The table is loaded once into a function-local static.
 * When loading fails or either pointer is missing, the table is emptied and every later call
 * throws Exception with the stored reason.
 */
#include "diagnostics/diagnostics_archive.h"

#include "core/companion_library.h"
#include "core/errors.h"

namespace halvex {

namespace {

struct LoadedArchiveLibrary
{
    BundleArchiveEntries entries;
    QString problem;
};

LoadedArchiveLibrary loadArchiveLibrary();

const BundleArchiveEntries& entries()
{
    // Loaded by the first caller; later ones wait for it.
    static const LoadedArchiveLibrary library = loadArchiveLibrary();
    if (!library.entries.write) {
        throw Exception(library.problem);
    }
    return library.entries;
}

LoadedArchiveLibrary loadArchiveLibrary()
{
    // The address of entries serves only to locate the module this code is in, so the library is
    // looked up beside that module.
    const CompanionLibrary::LoadedEntry loaded = CompanionLibrary::loadBeside(
        reinterpret_cast<const void*>(&entries), HALVEX_ARCHIVE_LIBRARY, bundleArchiveEntrySymbol);
    LoadedArchiveLibrary library;
    library.problem = loaded.problem;
    if (loaded.function) {
        reinterpret_cast<BundleArchiveEntry>(loaded.function)(&library.entries);
    }
    // The whole table is emptied even if only one pointer is missing, so entries() never hands out
    // a half-filled table.
    if (!library.entries.write || !library.entries.read) {
        library.entries = {};
        if (library.problem.isEmpty()) {
            library.problem = QStringLiteral("The archive library gives no archive functions");
        }
    }
    return library;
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
