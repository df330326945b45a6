#pragma once

#include <filesystem>

namespace halvex::tessarine {

// Puts a copy of the program at `from` at `to` (mode 0755), atomically: a
// program started from `to` meanwhile runs the old or the new copy whole.
// The folder of `to` is created (mode 0755) when missing.
// Throws std::runtime_error with the reason.
void installExecutable(const std::filesystem::path& from, const std::filesystem::path& to);

// The running program's own file.
std::filesystem::path ownExecutable();

} // namespace halvex::tessarine
