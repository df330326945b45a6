// Root-only files and folders of the service's state, written atomically.

#include "base/private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Keeps the service's state in files that only the effective user can read. ensurePrivateDirectory
// creates and checks the folder, and writePrivateFile replaces a file by way of a temporary
// sibling and a rename. readFileText reads with a size cap, and removeFileIfPresent treats a
// missing file as removed. The two writers throw std::runtime_error with the path and the strerror
// text; the reader and remover report failure through their return value.
std::runtime_error failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace

void ensurePrivateDirectory(const std::filesystem::path& dir)
{
    // Errors creating the parents are ignored: the mkdir below reports any failure that matters.
    std::error_code ignored;
    if (dir.has_parent_path()) {
        std::filesystem::create_directories(dir.parent_path(), ignored);
    }
    // EEXIST is accepted so an existing folder passes here, to be checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw failure("Cannot create", dir, errno);
    }
    struct stat info
    {
    };
    // lstat does not follow links, so a symlink in the folder's place fails the S_ISDIR test.
    if (::lstat(dir.c_str(), &info) != 0) {
        throw failure("Cannot inspect", dir, errno);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        throw std::runtime_error("Refusing to keep state in " + dir.string() +
                                 ": it is not a folder owned by the service's user");
    }
    // The mask 07777 includes the setuid, setgid and sticky bits, so any of them also forces the
    // chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        throw failure("Cannot restrict", dir, errno);
    }
}

void writePrivateFile(const std::filesystem::path& file, const std::string& content)
{
    // A stale ".new" left by a crash is removed first, because O_EXCL refuses an existing file;
    // O_NOFOLLOW refuses a link placed there.
    const std::filesystem::path temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw failure("Cannot write", temporary, errno);
    }
    std::size_t written = 0;
    // write may store only part of the buffer, so the loop goes on from where it stopped and
    // retries on EINTR.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw failure("Cannot write", temporary, error);
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename, so the name never points at content that has not reached the
    // disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw failure("Cannot write", temporary, error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw failure("Cannot replace", file, error);
    }
}

std::optional<std::string> readFileText(const std::filesystem::path& file, std::size_t limit)
{
    // O_NOFOLLOW makes a symlink at the path give none.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file returns the content read. A read error or passing the limit gives none: with
        // the 16 MiB default, a file of exactly 16 MiB is returned and one byte more is not.
        if (n <= 0 || content.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return n == 0 ? std::optional<std::string>(std::move(content)) : std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

bool removeFileIfPresent(const std::filesystem::path& file)
{
    // errno is read only when unlink failed; ENOENT counts as removed.
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

} // namespace halvex::tessarine
