#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace halvex::tessarine {

// Where the service keeps its state, where it installs itself and what it
// runs. Each place can be moved by an environment variable, so tests and the
// lab run the real program in a temporary folder:
//   TESSARINE_STATE_DIR    state (secret, settings, documents, log); /var/halvex-vpn
//   TESSARINE_INSTALL_DIR  the copy of a program installed from elsewhere; /usr/local/lib/tessarine
//   TESSARINE_PACKAGED_PROGRAM  where the package puts this program, which then
//                          runs where it is; /usr/lib/halvex-cloud/tessarine-linux-<arch>
//   TESSARINE_SYSTEMD_DIR  where the unit goes; /etc/systemd/system
//   TESSARINE_NEBULA       the nebula program; /usr/bin/nebula, else nebula on PATH
//   TESSARINE_CONTROL_PORT the control port on 127.0.0.1; 27475
struct ServicePaths
{
    std::filesystem::path stateDir = "/var/halvex-vpn";
    std::filesystem::path installDir = "/usr/local/lib/tessarine";
    std::filesystem::path packagedProgram = defaultPackagedProgram();
    std::filesystem::path systemdUnitDir = "/etc/systemd/system";
    std::string nebula = "/usr/bin/nebula";
    std::uint16_t controlPort = 27475;

    static ServicePaths fromEnvironment();
    // The place the build installs this program to (in the package: under
    // /usr/lib/halvex-cloud/).
    static std::filesystem::path defaultPackagedProgram();

    std::filesystem::path secretFile() const { return stateDir / "secret"; }
    std::filesystem::path autoConnectFile() const { return stateDir / "auto-connect"; }
    std::filesystem::path lastDocumentFile() const { return stateDir / "last-config.json"; }
    std::filesystem::path resumeFile() const { return stateDir / "resume"; }
    std::filesystem::path nebulaConfigFile() const { return stateDir / "nebula.json"; }
    // What the service changed on the network and must take back.
    std::filesystem::path networkJournalFile() const { return stateDir / "network-changes.json"; }
    std::filesystem::path logFile() const { return stateDir / "log.txt"; }
    std::filesystem::path pidFile() const { return stateDir / "tessarine.pid"; }
    std::filesystem::path sshHostKeyFile() const { return stateDir / "ssh_host_ed25519_key"; }
    std::filesystem::path sshClientKeyFile() const { return stateDir / "ssh_client_ed25519_key"; }
    // The copy that an install from anywhere but the packaged place makes.
    std::filesystem::path installedBinary() const { return installDir / "tessarine"; }
    std::filesystem::path systemdUnitFile() const { return systemdUnitDir / "TessarineService.service"; }
};

} // namespace halvex::tessarine
