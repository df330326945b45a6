// Which program the service runs: the packaged one where it lies, or a copy.

#include "install/service_program.h"

#include "install/binary_trust.h"

#include <system_error>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Compares both paths after weakly_canonical resolves symlinks and dot segments in their existing
// part; an error on either side counts as a different place, so a path that cannot be resolved
// never matches the packaged program.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return false;
    }
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

} // namespace

bool isPackagedProgram(const std::filesystem::path& program, const ServicePaths& paths)
{
    // An empty packagedProgram never matches, and the trust check runs on the packaged path
    // itself, with the effective user as the allowed owner.
    return !paths.packagedProgram.empty() && samePlace(program, paths.packagedProgram) &&
           !untrustedBinaryReason(paths.packagedProgram, ::geteuid());
}

bool runsFromPackage(const ServicePaths& paths)
{
    std::error_code error;
    // An error from exists reads as no copy present, which leaves the decision to
    // isPackagedProgram.
    return !std::filesystem::exists(paths.installedBinary(), error) && isPackagedProgram(paths.packagedProgram, paths);
}

std::filesystem::path serviceProgram(const ServicePaths& paths)
{
    return runsFromPackage(paths) ? paths.packagedProgram : paths.installedBinary();
}

} // namespace halvex::tessarine
