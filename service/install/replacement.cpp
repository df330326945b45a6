// The service's side of an update: check, copy and restart as the new version.

#include "install/replacement.h"

#include "base/run_program.h"
#include "install/binary_copy.h"
#include "install/binary_trust.h"
#include "install/service_program.h"

#include <charconv>

namespace halvex::tessarine {

namespace {

// The last non-empty line of the "version" output as a whole number.
std::optional<int> versionFromOutput(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0) {
        const std::size_t start = output.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = output.substr(from, end - from);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
            line.pop_back();
        }
        if (!line.empty()) {
            int version = 0;
            const auto [at, error] = std::from_chars(line.data(), line.data() + line.size(), version);
            return error == std::errc() && at == line.data() + line.size() ? std::optional<int>(version) : std::nullopt;
        }
        if (start == std::string::npos) {
            break;
        }
        end = start;
    }
    return std::nullopt;
}

} // namespace

StartOutcome acceptReplacement(const std::string& path,
                               const ServicePaths& paths,
                               uid_t owner,
                               ServiceLog& log,
                               const std::function<void()>& afterCheck)
{
    auto opened = openTrustedBinary(path, owner);
    if (const auto* reason = std::get_if<std::string>(&opened)) {
        const std::string message = "The replacement must be a file that only root can change, in folders that "
                                    "only root can change (" +
                                    *reason + "); install the service instead";
        log.warn("Update refused", {{"path", path}, {"reason", *reason}});
        return {403, message};
    }
    const UniqueFd& file = std::get<UniqueFd>(opened);
    if (afterCheck) {
        afterCheck();
    }
    // From here on the path is never looked at again: what runs and what is
    // copied is the file that was checked.
    const ProgramResult result = runProgram({path, "version"}, std::chrono::seconds(10), file.get());
    const std::optional<int> version = result.exitCode == 0 ? versionFromOutput(result.output) : std::optional<int>();
    if (!version) {
        log.warn("Update refused: the replacement does not tell its version", {{"path", path}});
        return {400, "The replacement does not answer \"version\" with a whole number: " + path};
    }
    if (runsFromPackage(paths)) {
        // The package keeps its program current and the service runs it where
        // it lies: the package's own program restarts the service, no other
        // program may take its place (installing that one makes a copy).
        if (!isPackagedProgram(path, paths)) {
            log.warn("Update refused: the service runs from its package", {{"path", path}});
            return {409,
                    "The Tessarine service runs from its package (" + paths.packagedProgram.string() +
                        "); install the service to run another program"};
        }
        log.info("Service program updated by its package; restarting",
                 {{"version", std::to_string(*version)}, {"path", path}});
        return {200, "Restarting with version " + std::to_string(*version)};
    }
    try {
        installExecutable(file.get(), paths.installedBinary());
    } catch (const std::exception& e) {
        log.error("Update failed", {{"error", e.what()}});
        return {500, std::string("Cannot install the replacement: ") + e.what()};
    }
    log.info("Service replaced; restarting", {{"version", std::to_string(*version)}, {"path", path}});
    return {200, "Restarting with version " + std::to_string(*version)};
}

} // namespace halvex::tessarine
