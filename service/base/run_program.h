// Running a helper program without a shell, with a time limit.

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

struct ProgramResult
{
    // None when the program could not be run or did not end in time.
    std::optional<int> exitCode;
    // Standard output and error together, at most 64 KiB.
    std::string output;
};

// Runs a program (no shell) and waits for it, killing it after `limit`.
// With `executable`, an open descriptor of an executable file, that very
// file runs (argv[0] is only its name), whatever its path leads to by now.
ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit, int executable = -1);

} // namespace halvex::tessarine
