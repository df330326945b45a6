// Whether a file may replace the installed service program.

#pragma once

#include "base/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace halvex::tessarine {

// Opens the file at `path` to replace the service with, or gives why it
// cannot be trusted. Root will run it and install it, so nobody but `owner`
// (root for the real service) may be able to change what the path leads to,
// at any moment: every folder on the way from "/", as the path gives it,
// must be owned by `owner` and writable by nobody else; a symbolic link is
// followed only where it lies in such a folder; the file itself must be a
// regular, executable file of `owner` that nobody else may write. The walk
// opens each folder in turn and the file last, and the checks are made on
// what was opened, so nothing can be swapped in between: whoever runs or
// copies the candidate must use the descriptor, never the path again.
std::variant<UniqueFd, std::string> openTrustedBinary(const std::filesystem::path& path, uid_t owner);

// The reason openTrustedBinary gives, or none when it would open the file.
std::optional<std::string> untrustedBinaryReason(const std::filesystem::path& path, uid_t owner);

} // namespace halvex::tessarine
