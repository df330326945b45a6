// Whether a file may replace the installed service program.

#include "install/binary_trust.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace halvex::tessarine {

namespace {

std::optional<std::string> checkEntry(const std::filesystem::path& path, uid_t owner, bool isFile)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        return path.string() + ": " + std::strerror(errno);
    }
    if (isFile && !S_ISREG(info.st_mode)) {
        return path.string() + " is not a regular file";
    }
    if (!isFile && !S_ISDIR(info.st_mode)) {
        return path.string() + " is not a folder";
    }
    if (info.st_uid != owner) {
        return path.string() + " is owned by user " + std::to_string(info.st_uid) + ", not by user " +
               std::to_string(owner);
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path.string() + " can be written by others";
    }
    if (isFile && (info.st_mode & S_IXUSR) == 0) {
        return path.string() + " is not executable";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> untrustedBinaryReason(const std::filesystem::path& path, uid_t owner)
{
    if (!path.is_absolute()) {
        return path.string() + " is not an absolute path";
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        return path.string() + ": " + std::strerror(errno);
    }
    const std::filesystem::path real(resolved);
    std::filesystem::path walked = "/";
    if (auto reason = checkEntry(walked, owner, false)) {
        return reason;
    }
    const auto last = std::prev(real.end());
    for (auto part = std::next(real.begin()); part != real.end(); ++part) {
        walked /= *part;
        if (auto reason = checkEntry(walked, owner, part == last)) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace halvex::tessarine
