// Whether a file may replace the installed service program.

#include "install/binary_trust.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>

namespace halvex::tessarine {

namespace {

// Links followed on the way, as the kernel allows.
constexpr int maxLinks = 40;

// Checks one opened entry against the rules in order (kind, owner, no group or other write bit,
// then an owner execute bit for the file) and gives the first one that fails.
std::optional<std::string> untrustedEntry(const struct stat& info, const std::string& shown, uid_t owner, bool isFile)
{
    if (isFile && !S_ISREG(info.st_mode)) {
        return shown + " is not a regular file";
    }
    if (!isFile && !S_ISDIR(info.st_mode)) {
        return shown + " is not a folder";
    }
    if (info.st_uid != owner) {
        return shown + " is owned by user " + std::to_string(info.st_uid) + ", not by user " + std::to_string(owner);
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return shown + " can be written by others";
    }
    if (isFile && (info.st_mode & S_IXUSR) == 0) {
        return shown + " is not executable";
    }
    return std::nullopt;
}

// Empty names (from a trailing slash) and "." are skipped; ".." is kept and opened with openat
// like any other name, so the folder it reaches is checked too.
std::deque<std::string> componentsOf(const std::filesystem::path& path)
{
    std::deque<std::string> names;
    for (const auto& part : path.relative_path()) {
        if (!part.empty() && part != ".") {
            names.push_back(part.string());
        }
    }
    return names;
}

// Avoids a doubled slash when the folder is the root.
std::string joinedPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::variant<UniqueFd, std::string> openTrustedBinary(const std::filesystem::path& path, uid_t owner)
{
    // The walk starts at "/", so a relative path has nothing to be resolved against.
    if (!path.is_absolute()) {
        return path.string() + " is not an absolute path";
    }
    // Opens and checks "/" itself; used at the start and again whenever an absolute link target
    // restarts the walk.
    const auto fromRoot = [owner](UniqueFd& folder, std::string& shown) -> std::optional<std::string> {
        folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        shown = "/";
        struct stat info
        {
        };
        if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
            return std::string("/: ") + std::strerror(errno);
        }
        return untrustedEntry(info, shown, owner, false);
    };

    UniqueFd folder;
    std::string shown;
    if (auto reason = fromRoot(folder, shown)) {
        return *reason;
    }
    std::deque<std::string> left = componentsOf(path);
    // "/" alone has no components to open.
    if (left.empty()) {
        return path.string() + " is not a file";
    }
    // Counts links over the whole walk, not per component, so a loop of links ends after 40 of
    // them.
    int links = 0;
    while (!left.empty()) {
        const std::string name = left.front();
        left.pop_front();
        // Only the final component is opened for reading; folders are opened with O_PATH, which
        // allows fstat and use as the base of openat. O_NONBLOCK keeps the open from waiting on a
        // FIFO before its kind is checked.
        const bool last = left.empty();
        const std::string here = joinedPath(shown, name);
        // O_NOFOLLOW: a link is read as a link, never passed through unseen.
        UniqueFd entry(
            ::openat(folder.get(), name.c_str(), (last ? O_RDONLY | O_NONBLOCK : O_PATH) | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {
        };
        // ELOOP is what the read open of the last component gives for a symbolic link under
        // O_NOFOLLOW; an O_PATH open instead opens the link itself, which fstat then shows as a
        // link.
        if (!entry.valid() && errno != ELOOP) {
            return here + ": " + std::strerror(errno);
        }
        const bool isLink = !entry.valid() || (::fstat(entry.get(), &info) == 0 && S_ISLNK(info.st_mode));
        if (isLink) {
            // The folder it lies in is trusted, so the link is root's and
            // stays as it is; what it leads to is walked like the rest.
            if (++links > maxLinks) {
                return here + ": too many symbolic links";
            }
            char target[4096];
            const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target, sizeof target - 1);
            if (length < 0) {
                return here + ": " + std::strerror(errno);
            }
            const std::filesystem::path to(std::string(target, static_cast<std::size_t>(length)));
            std::deque<std::string> rest = componentsOf(to);
            // The link's components go before what was left. For example, walking /a/b/c where b
            // leads to d/e leaves d, e, c, walked on from /a; an absolute target restarts from
            // "/".
            rest.insert(rest.end(), left.begin(), left.end());
            left = std::move(rest);
            if (to.is_absolute()) {
                if (auto reason = fromRoot(folder, shown)) {
                    return *reason;
                }
            }
            // A target with no components left, such as "/" as the last component, names a folder.
            if (left.empty()) {
                return here + " leads to a folder, not a file";
            }
            continue;
        }
        if (::fstat(entry.get(), &info) != 0) {
            return here + ": " + std::strerror(errno);
        }
        if (auto reason = untrustedEntry(info, here, owner, last)) {
            return *reason;
        }
        if (last) {
            // The returned descriptor is the very file that passed the checks.
            return entry;
        }
        // The next name is opened relative to this folder, never by a path from the root again.
        folder = std::move(entry);
        shown = here;
    }
    return path.string() + " is not a file";
}

std::optional<std::string> untrustedBinaryReason(const std::filesystem::path& path, uid_t owner)
{
    // The opened descriptor is dropped here, so the file is closed at once.
    auto opened = openTrustedBinary(path, owner);
    if (auto* reason = std::get_if<std::string>(&opened)) {
        return *reason;
    }
    return std::nullopt;
}

} // namespace halvex::tessarine
