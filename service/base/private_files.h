#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvex::tessarine {

// Files of the service's state: readable and writable by root alone.

// Creates the folder (and its parents) when missing and leaves it at mode
// 0700. Throws std::runtime_error when it is not a real folder of ours.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// Replaces the file atomically with `content`, mode 0600: a reader sees the
// old or the new content, never a mix, and a crash leaves one of the two.
// Throws std::runtime_error with the reason.
void writePrivateFile(const std::filesystem::path& file, const std::string& content);

// The file's content, or none when it does not exist or cannot be read.
// Files larger than `limit` are not read.
std::optional<std::string> readFileText(const std::filesystem::path& file, std::size_t limit = 16 * 1024 * 1024);

// Removes the file if it is there; gives false only when removing failed.
bool removeFileIfPresent(const std::filesystem::path& file);

} // namespace halvex::tessarine
