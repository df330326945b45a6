// Where the service keeps its state and installs itself, with test overrides.

#include "base/service_paths.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Treats an unset variable and one set to an empty value alike, so an empty override such as
// TESSARINE_STATE_DIR= keeps the default instead of giving an empty path.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::filesystem::path ServicePaths::defaultPackagedProgram()
{
    return TESSARINE_PACKAGED_PROGRAM;
}

ServicePaths ServicePaths::fromEnvironment()
{
    ServicePaths paths;
    if (const char* dir = environment("TESSARINE_STATE_DIR")) {
        paths.stateDir = dir;
    }
    if (const char* dir = environment("TESSARINE_INSTALL_DIR")) {
        paths.installDir = dir;
    }
    if (const char* program = environment("TESSARINE_PACKAGED_PROGRAM")) {
        paths.packagedProgram = program;
    }
    if (const char* dir = environment("TESSARINE_SYSTEMD_DIR")) {
        paths.systemdUnitDir = dir;
    }
    if (const char* program = environment("TESSARINE_NEBULA")) {
        paths.nebula = program;
    } else if (::access(paths.nebula.c_str(), X_OK) != 0) {
        paths.nebula = "nebula";
    }
    if (const char* port = environment("TESSARINE_CONTROL_PORT")) {
        const std::string_view text(port);
        std::uint16_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The port is taken only when the whole text is a decimal number from 1 to 65535. For
        // example "8080x", "70000" (out of range for uint16_t), "-1" and "0" all leave 27475.
        if (error == std::errc() && end == text.data() + text.size() && value != 0) {
            paths.controlPort = value;
        }
    }
    return paths;
}

} // namespace halvex::tessarine
