// The diagnostics bundle's tar.gz archives, in a library of their own with
// libarchive and the compression and XML libraries it brings.
#include "core/errors.h"
#include "diagnostics/diagnostics_archive.h"

#include <QDateTime>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex {

namespace {

// These deleters let unique_ptr free the libarchive handles and entries on every way out,
// including the exceptions thrown by writeEntries and writeArchive.
struct ArchiveWriterDeleter
{
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct ArchiveReaderDeleter
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct EntryDeleter
{
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Falls back to fixed text when libarchive has no message for the handle.
QString archiveError(archive* handle)
{
    const char* text = archive_error_string(handle);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

// A file beside `target` that only this user can read, open for writing.
int openPrivateTemporary(const QByteArray& target, QByteArray& temporary)
{
    // mkostemp replaces the six X's in place, so `temporary` ends up holding the real name that
    // unlink and rename need later. O_CLOEXEC keeps the descriptor out of child processes, and
    // fchmod narrows the file to owner read and write.
    temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    }
    return fd;
}

void writeEntries(archive* writer, const QList<BundleFile>& files)
{
    // One timestamp, taken once before the loop, serves every entry.
    const time_t now = static_cast<time_t>(QDateTime::currentSecsSinceEpoch());
    for (const BundleFile& file : files) {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        const QByteArray name = file.name.toUtf8();
        archive_entry_set_pathname(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Each entry is a regular file readable only by its owner. Its size goes into the header
        // before any data is written.
        archive_entry_set_perm(entry.get(), 0600);
        archive_entry_set_size(entry.get(), file.content.size());
        archive_entry_set_mtime(entry.get(), now, 0);
        if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
            throw Exception(u"Cannot add " + file.name + u" to the archive: " + archiveError(writer));
        }
        // Empty content skips archive_write_data, because the header with size 0 is already the
        // whole entry.
        if (!file.content.isEmpty() &&
            archive_write_data(writer, file.content.constData(), size_t(file.content.size())) < 0) {
            throw Exception(u"Cannot write " + file.name + u" into the archive: " + archiveError(writer));
        }
    }
}

// Builds the archive in a temporary file beside `path` and renames it over `path` only after the
// archive is closed, synced and its descriptor closed. A failure at any step therefore leaves
// `path` as it was.
void writeArchive(const QString& path, const QList<BundleFile>& files)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = openPrivateTemporary(target, temporary);
    if (fd < 0) {
        throw Exception(u"Cannot create a file beside " + path + u": " + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // `done` stays false until the rename succeeds, so cleanUp removes the temporary on every
    // failure path.
    bool done = false;
    const auto cleanUp = [&] {
        if (!done) {
            ::unlink(temporary.constData());
        }
    };
    try {
        std::unique_ptr<archive, ArchiveWriterDeleter> writer(archive_write_new());
        if (archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
            archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
            throw Exception(u"Cannot start the archive: " + archiveError(writer.get()));
        }
        writeEntries(writer.get(), files);
        if (archive_write_close(writer.get()) != ARCHIVE_OK) {
            throw Exception(u"Cannot finish the archive: " + archiveError(writer.get()));
        }
        // The descriptor stays ours. It is synced and closed here, then set to -1 so the catch
        // below does not close it a second time.
        writer.reset();
        const bool synced = ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        fd = -1;
        if (!synced || !closed) {
            throw Exception(u"Cannot write " + path + u": " + QString::fromLocal8Bit(std::strerror(errno)));
        }
    } catch (...) {
        // Closes the descriptor if it is still open, removes the temporary and rethrows the
        // original exception.
        if (fd >= 0) {
            ::close(fd);
        }
        cleanUp();
        throw;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        // errno is saved before cleanUp, because unlink may overwrite it.
        const int error = errno;
        cleanUp();
        throw Exception(u"Cannot put the archive at " + path + u": " + QString::fromLocal8Bit(std::strerror(error)));
    }
    done = true;
}

// Reads a gzip-compressed tar. Each entry is read whole into memory, in archive order, with its
// name taken as UTF-8.
QList<BundleFile> readArchive(const QString& path)
{
    std::unique_ptr<archive, ArchiveReaderDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(reader.get(), name.constData(), 64 * 1024) != ARCHIVE_OK) {
        throw Exception(u"Cannot open " + path + u": " + archiveError(reader.get()));
    }
    QList<BundleFile> files;
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    // The loop stops at any result other than ARCHIVE_OK. Only ARCHIVE_EOF counts as a normal end;
    // anything else, warnings included, throws below.
    while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        BundleFile file;
        file.name = QString::fromUtf8(archive_entry_pathname(entry));
        char buffer[16384];
        la_ssize_t read = 0;
        // Reads in 16 KiB chunks until 0, which marks the end of the entry, or a negative error.
        while ((read = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) {
            file.content.append(buffer, read);
        }
        if (read < 0) {
            throw Exception(u"Cannot read " + file.name + u" from " + path + u": " + archiveError(reader.get()));
        }
        files.append(std::move(file));
    }
    if (result != ARCHIVE_EOF) {
        throw Exception(u"Cannot read " + path + u": " + archiveError(reader.get()));
    }
    return files;
}

} // namespace

} // namespace halvex

// C linkage keeps this name unmangled. The call fills the caller's table with the writer and
// reader functions.
extern "C" void halvex_bundle_archive_entries(halvex::BundleArchiveEntries* entries)
{
    entries->write = &halvex::writeArchive;
    entries->read = &halvex::readArchive;
}
