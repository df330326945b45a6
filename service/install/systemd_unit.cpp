// The systemd unit of the service, and whether systemd runs.

#include "install/systemd_unit.h"

#include "install/service_program.h"

#include <sys/stat.h>

namespace halvex::tessarine {

namespace {

// systemd's quoting for one Environment= assignment.
std::string quoted(const std::string& assignment)
{
    std::string text = "\"";
    for (const char c : assignment) {
        if (c == '"' || c == '\\') {
            text.push_back('\\');
        }
        if (c == '%') {
            text.push_back('%');
        }
        text.push_back(c);
    }
    return text + "\"";
}

} // namespace

bool systemdRuns()
{
    struct stat info
    {
    };
    return ::lstat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

std::string systemdUnitText(const ServicePaths& paths)
{
    const ServicePaths defaults;
    std::string environment;
    const auto add = [&environment](const std::string& name, const std::string& value, const std::string& standard) {
        if (value != standard) {
            environment += "Environment=" + quoted(name + "=" + value) + "\n";
        }
    };
    add("TESSARINE_STATE_DIR", paths.stateDir.string(), defaults.stateDir.string());
    add("TESSARINE_INSTALL_DIR", paths.installDir.string(), defaults.installDir.string());
    add("TESSARINE_PACKAGED_PROGRAM", paths.packagedProgram.string(), defaults.packagedProgram.string());
    add("TESSARINE_NEBULA", paths.nebula, defaults.nebula);
    add("TESSARINE_CONTROL_PORT", std::to_string(paths.controlPort), std::to_string(defaults.controlPort));

    return "[Unit]\n"
           "Description=Tessarine service of Halvex Cloud (runs the nebula tunnel)\n"
           "After=network-online.target\n"
           "Wants=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           quoted(serviceProgram(paths).string()) +
           " run\n"
           "Restart=always\n"
           "RestartSec=1\n"
           "UMask=0077\n" +
           environment +
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

} // namespace halvex::tessarine
