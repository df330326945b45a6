#pragma once

#include "base/unique_fd.h"

#include <filesystem>

namespace halvex::tessarine {

// Puts a copy of the program at `from` at `to` (mode 0755), atomically: a
// program started from `to` meanwhile runs the old or the new copy whole.
// The folder of `to` is created (mode 0755) when missing.
// Throws std::runtime_error with the reason.
void installExecutable(const std::filesystem::path& from, const std::filesystem::path& to);
// The same from a file already open: exactly the file that was checked or run.
void installExecutable(int sourceFd, const std::filesystem::path& to);

// The running program's own file: its path, and the file itself (which no
// rename or link at that path can change any more).
std::filesystem::path ownExecutable();
UniqueFd openOwnExecutable();

} // namespace halvex::tessarine
