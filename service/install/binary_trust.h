#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace halvex::tessarine {

// Why the file at `path` cannot be trusted as a replacement for the service,
// or none when it can: it must be a regular, executable file owned by
// `owner` (root for the real service) that no one else may write, and so
// must every folder on its way from "/" (symbolic links resolved), or
// someone else could swap it for their own program, which the service would
// then run as root.
std::optional<std::string> untrustedBinaryReason(const std::filesystem::path& path, uid_t owner);

} // namespace halvex::tessarine
