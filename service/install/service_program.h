// Which program the service runs: the packaged one where it lies, or a copy.

#pragma once

#include "base/service_paths.h"

#include <filesystem>

namespace halvex::tessarine {

// Whether `program` is the packaged program at its place and only root (the
// running user, for a moved test service) can change it: installing it copies
// nothing, the service runs it where it lies and the package keeps it current.
bool isPackagedProgram(const std::filesystem::path& program, const ServicePaths& paths);

// Whether the service runs the packaged program: no install from anywhere else
// left a copy in the install folder.
bool runsFromPackage(const ServicePaths& paths);

// The program the service runs: the packaged one (runsFromPackage), else the
// copy in the install folder.
std::filesystem::path serviceProgram(const ServicePaths& paths);

} // namespace halvex::tessarine
