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

// What the service may do, kept to what running nebula needs: make its tun
// device and routes (CAP_NET_ADMIN), bind its UDP port, write
// /etc/resolv.conf and its state folder, talk to systemd-resolved over D-Bus,
// and copy an update into its install folder. Everything else of the
// system is read-only or out of sight. Bounded so a flood cannot take the
// machine with it: the control interface keeps at most 64 connections, far
// below the descriptor limit, and nebula runs in the same cgroup.
std::string limitsAndSandbox(const ServicePaths& paths)
{
    return "LimitNOFILE=1024\n"
           "MemoryMax=256M\n"
           "TasksMax=256\n"
           "NoNewPrivileges=yes\n"
           "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_NET_RAW CAP_DAC_OVERRIDE CAP_FOWNER\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
           "ProtectSystem=yes\n"
           "ReadWritePaths=-" +
           quoted(paths.installDir.string()) +
           "\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectKernelLogs=yes\n"
           "ProtectControlGroups=yes\n"
           "ProtectClock=yes\n"
           "ProtectHostname=yes\n"
           "RestrictNamespaces=yes\n"
           "RestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\n"
           "LockPersonality=yes\n";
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
           environment + limitsAndSandbox(paths) +
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

} // namespace halvex::tessarine
