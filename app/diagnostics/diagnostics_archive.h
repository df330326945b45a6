#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace halvex {

// One file of a diagnostics bundle: its name inside the archive and its bytes.
struct BundleFile
{
    QString name;
    QByteArray content;
};

// The archives are written by a library of their own (with libarchive and
// the libraries it brings), loaded the first time a bundle is written or
// read; when it cannot be loaded, both throw Exception saying so.
//
// Writes the files as one gzip-compressed tar archive at `path`, readable and
// writable by the user alone. The archive is written beside the target under
// a name of its own and renamed into place once complete, so a failure never
// leaves half a bundle, and whatever was at the path (a link included) is
// replaced, not written through. Throws Exception with the reason.
void writeBundleArchive(const QString& path, const QList<BundleFile>& files);

// The names and contents of a gzip-compressed tar archive (for tests and for
// checking what a bundle holds). Throws Exception when it cannot be read.
QList<BundleFile> readBundleArchive(const QString& path);

// The archive library's entries, looked up by name once it is loaded.
struct BundleArchiveEntries
{
    void (*write)(const QString& path, const QList<BundleFile>& files) = nullptr;
    QList<BundleFile> (*read)(const QString& path) = nullptr;
};
using BundleArchiveEntry = void (*)(BundleArchiveEntries* entries);
inline constexpr const char* bundleArchiveEntrySymbol = "halvex_bundle_archive_entries";

} // namespace halvex
