// Atomic copies of the service program into its install place.

#include "install/binary_copy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Builds the message from errno's text, for example "Cannot write /x/tessarine.new: No space left
// on device".
std::runtime_error failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace

void installExecutable(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // O_CLOEXEC keeps this descriptor out of any program started later by this process.
    const UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) {
        throw failure("Cannot read", from, errno);
    }
    installExecutable(source.get(), to);
}

void installExecutable(int sourceFd, const std::filesystem::path& to)
{
    // Only a label for error messages, since a bare descriptor carries no path.
    const std::filesystem::path from = "the program to install";
    std::error_code ignored;
    // Errors are ignored here; a folder that could not be made shows up when the temporary file
    // cannot be opened.
    std::filesystem::create_directories(to.parent_path(), ignored);
    ::chmod(to.parent_path().c_str(), 0755);

    // The temporary file lies beside the target, in the same folder, so the final rename stays on
    // one file system and replaces the target in one step.
    const std::filesystem::path temporary = to.string() + ".new";
    ::unlink(temporary.c_str());
    // After removing any leftover, O_EXCL and O_NOFOLLOW make the open fail if something,
    // including a symbolic link, appears at that name in between, instead of writing through it.
    // Mode 0700 holds until the copy is complete.
    UniqueFd target(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!target.valid()) {
        throw failure("Cannot write", temporary, errno);
    }
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        // From the start whatever was read before: the descriptor may have
        // served to run the program already.
        const ssize_t n = ::pread(sourceFd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw failure("Cannot read", from, error);
        }
        if (n == 0) {
            break;
        }
        // pread takes an explicit offset, so the descriptor's own file position is neither used
        // nor moved.
        offset += n;
        // write may take fewer bytes than asked, so the rest of the buffer is written in further
        // calls.
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(target.get(), buffer + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                const int error = errno;
                ::unlink(temporary.c_str());
                throw failure("Cannot write", temporary, error);
            }
            done += written;
        }
    }
    // The mode becomes 0755 only once every byte is in; fsync puts the contents on disk before the
    // rename makes them visible; release hands the descriptor to close so its error is checked and
    // UniqueFd does not close it again.
    if (::fchmod(target.get(), 0755) != 0 || ::fsync(target.get()) != 0 || ::close(target.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw failure("Cannot write", temporary, error);
    }
    // rename replaces any existing target in one step, so a program started from the target runs
    // the old or the new file whole.
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw failure("Cannot replace", to, error);
    }
}

UniqueFd openOwnExecutable()
{
    // Opening /proc/self/exe gives the file this process runs, even if its path has since been
    // renamed or replaced.
    UniqueFd self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!self.valid()) {
        throw std::runtime_error(std::string("Cannot read the service's own program: ") + std::strerror(errno));
    }
    return self;
}

std::filesystem::path ownExecutable()
{
    std::error_code error;
    // Gives the path the kernel reports for the running program.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("Cannot find the service's own program: " + error.message());
    }
    return path;
}

} // namespace halvex::tessarine
