// Installing and uninstalling the service: program, state, unit or supervisor.

#include "install/installer.h"

#include "api/control_client.h"
#include "base/private_files.h"
#include "base/run_program.h"
#include "base/state_store.h"
#include "base/version.h"
#include "install/binary_copy.h"
#include "install/service_program.h"
#include "install/supervisor.h"
#include "install/systemd_unit.h"
#include "network/network_setup.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Limits how long each systemctl call may run.
constexpr std::chrono::seconds systemctlLimit{60};
// Limits how long stopping the supervised service may take.
constexpr std::chrono::seconds stopLimit{30};

// Output is copied out only when asked for; success means exit code 0.
bool systemctl(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult result = runProgram(argv, systemctlLimit);
    if (output) {
        *output = result.output;
    }
    return result.exitCode == 0;
}

std::string notAnsweringText(const ServicePaths& paths)
{
    return "The Tessarine service did not answer on 127.0.0.1:" + std::to_string(paths.controlPort) +
           " with the new pairing; see " + paths.logFile().string();
}

// Whether the service's places are moved by the environment (tests, the lab):
// its listener may then be the user's own.
bool placesMoved(const ServicePaths& paths)
{
    // Only the state folder is compared with its default, so moving the other places alone still
    // counts as the real install.
    return paths.stateDir != ServicePaths().stateDir;
}

ControlClient clientFor(const ServicePaths& paths, const std::string& secret)
{
    // Passes on whether the places are moved, which is what the listener's owner is checked
    // against.
    return ControlClient(paths.controlPort, secret, ControlClient::trustedOwners(placesMoved(paths)));
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Every file the service makes in its state folder, including the previous log, log.txt.1.
std::vector<std::filesystem::path> stateFiles(const ServicePaths& paths)
{
    return {paths.secretFile(),
            paths.networkJournalFile(),
            paths.autoConnectFile(),
            paths.lastDocumentFile(),
            paths.resumeFile(),
            paths.nebulaConfigFile(),
            paths.logFile(),
            paths.logFile().string() + ".1",
            paths.pidFile(),
            paths.sshHostKeyFile(),
            paths.sshClientKeyFile()};
}

// Asks for the version first, so a stopped service gives its own message; then sends this
// program's path and polls every 200 ms until a new instance answers. With a 20 second limit that
// is about 100 polls.
CommandOutcome askForUpdate(const ControlClient& client, std::chrono::milliseconds waitLimit)
{
    const auto before = client.get("/version");
    if (!before) {
        return {1, "The Tessarine service is not running; install it instead"};
    }
    if (before->status != 200) {
        return {1, "The Tessarine service refused the update: " + before->message};
    }
    std::string self;
    try {
        self = ownExecutable().string();
    } catch (const std::exception& e) {
        return {1, e.what()};
    }
    const auto accepted = client.post("/update", nlohmann::json{{"path", self}}.dump());
    if (!accepted) {
        return {1, "The Tessarine service did not answer the update request"};
    }
    if (accepted->status != 200) {
        return {1, "The Tessarine service refused the update: " + accepted->message};
    }
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = client.get("/version");
        // Both a new instance and this build's version are needed: the old instance still
        // answering is ignored, and a reinstall of the same version is still told apart by its
        // instance.
        if (now && now->status == 200 && now->instance != before->instance &&
            now->message == std::to_string(serviceVersion)) {
            return {0, "Tessarine service updated to version " + now->message};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {1,
            "The updated Tessarine service did not answer within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waitLimit).count()) + " seconds"};
}

// The packaged program runs where it lies; a copy left by an earlier install
// from elsewhere would be run instead, so it goes.
void removeCopy(const ServicePaths& paths)
{
    // A copy that stays would be run instead of the packaged program, so failing to remove it
    // fails the install.
    if (!removeFileIfPresent(paths.installedBinary())) {
        throw std::runtime_error("Cannot remove the earlier copy " + paths.installedBinary().string());
    }
    std::error_code ignored;
    // Removing a folder only succeeds when it is empty, so anything else kept there stays.
    std::filesystem::remove(paths.installDir, ignored); // only when empty
}

// Stops both the systemd unit and the supervisor, so the service is stopped whichever of them ran
// it before.
void stopRunningService(const ServicePaths& paths, bool underSystemd)
{
    if (underSystemd) {
        systemctl({"stop", "TessarineService"});
    }
    stopSupervisor(paths, stopLimit);
}

} // namespace

CommandOutcome installService(const ServicePaths& paths, const std::string& secret, std::chrono::milliseconds waitLimit)
{
    // An empty secret or one with a line break gives exit code 2, the same as a usage error on the
    // command line.
    if (secret.empty() || secret.find_first_of("\r\n") != std::string::npos) {
        return {2, "install needs the secret, one line on standard input"};
    }
    // Root is needed unless the state folder is moved, as tests and the lab do.
    if (::geteuid() != 0 && !placesMoved(paths)) {
        return {1, "install needs administrator rights (run it as root)"};
    }
    // Asked once; the same answer picks both how the old service is stopped and how the new one is
    // started.
    const bool underSystemd = systemdRuns();
    try {
        // The service is stopped before its program and secret are replaced; an exception from any
        // of these steps gives exit code 1 with its reason.
        stopRunningService(paths, underSystemd);
        if (isPackagedProgram(ownExecutable(), paths)) {
            removeCopy(paths);
        } else {
            // Copies from the descriptor of the running file, so the file installed is exactly the
            // one that runs.
            installExecutable(openOwnExecutable().get(), paths.installedBinary());
        }
        StateStore(paths).setSecret(secret);
    } catch (const std::exception& e) {
        return {1, std::string("Failed to install the Tessarine service: ") + e.what()};
    }

    if (underSystemd) {
        std::string output;
        try {
            // Written with writePrivateFile, then opened up to 0644; the result of chmod is not
            // checked.
            writePrivateFile(paths.systemdUnitFile(), systemdUnitText(paths));
            ::chmod(paths.systemdUnitFile().c_str(), 0644);
        } catch (const std::exception& e) {
            return {1, std::string("Failed to install the unit TessarineService: ") + e.what()};
        }
        // The chain stops at the first failing call, whose output is the one reported.
        if (!systemctl({"daemon-reload"}, &output) || !systemctl({"enable", "TessarineService"}, &output) ||
            !systemctl({"restart", "TessarineService"}, &output)) {
            return {1, "systemctl could not start TessarineService: " + output};
        }
    } else {
        try {
            startSupervisor(paths);
        } catch (const std::exception& e) {
            return {1, e.what()};
        }
    }
    const ControlClient::Pairing pairing = clientFor(paths, secret).waitUntilPaired(waitLimit);
    // A listener that is not trusted is reported before the pairing result is looked at.
    if (!pairing.untrustedListener.empty()) {
        return {1, pairing.untrustedListener};
    }
    if (!pairing.paired) {
        return {1, notAnsweringText(paths)};
    }
    return {0, "Tessarine service installed (version " + std::to_string(serviceVersion) + ")"};
}

CommandOutcome uninstallService(const ServicePaths& paths)
{
    if (::geteuid() != 0 && !placesMoved(paths)) {
        return {1, "uninstall needs administrator rights (run it as root)"};
    }
    const bool underSystemd = systemdRuns();
    if (underSystemd) {
        // Stops and disables the unit; the results are not checked here, and stopSupervisor below
        // is the stop that can fail the uninstall.
        systemctl({"disable", "--now", "TessarineService"});
        removeFileIfPresent(paths.systemdUnitFile());
        systemctl({"daemon-reload"});
    }
    // Only this stop decides whether the uninstall goes on; if it fails, nothing is removed.
    if (!stopSupervisor(paths, stopLimit)) {
        return {1, "The Tessarine service did not stop"};
    }
    // The service is gone: nobody else would ever take its network changes back.
    std::vector<Argv> left;
    {
        // Scoped so the log and the network objects are gone before the log file and the journal
        // are removed below.
        ServiceLog log(paths.logFile());
        NetworkSetup network(log, NetworkSetup::Places{paths.networkJournalFile()});
        // Holds the steps that could not be undone, reported after the files are removed.
        left = network.undoLeftovers();
    }
    // Only what the service itself made goes, so a state folder moved onto
    // a shared place never loses anything else.
    bool removed = removeFileIfPresent(paths.installedBinary());
    for (const std::filesystem::path& file : stateFiles(paths)) {
        // The removal is called before && so every file is tried even after one has failed;
        // removed ends false if any one failed.
        removed = removeFileIfPresent(file) && removed;
        // Also removes leftover temporary copies with the .new suffix.
        removed = removeFileIfPresent(file.string() + ".new") && removed;
    }
    std::error_code ignored;
    std::filesystem::remove(paths.installDir, ignored); // only when empty
    // Removes the state folder only when it is empty, so files the service did not make keep it in
    // place.
    std::filesystem::remove(paths.stateDir, ignored);
    // A failed file removal is reported before any undo steps that were left.
    if (!removed) {
        return {1, "Could not remove every file of the service in " + paths.stateDir.string()};
    }
    if (!left.empty()) {
        std::string text = "Tessarine service removed, but these network changes could not be taken back:";
        for (const Argv& step : left) {
            text += "\n  " + joined(step);
        }
        return {1, text};
    }
    return {0, "Tessarine service removed"};
}

CommandOutcome updateService(const ServicePaths& paths, const std::string& secret, std::chrono::milliseconds waitLimit)
{
    // Refuses an empty secret or one with a line break with exit code 2, as install does.
    if (secret.empty() || secret.find_first_of("\r\n") != std::string::npos) {
        return {2, "update needs the secret, one line on standard input"};
    }
    try {
        // Only UntrustedListener is turned into an outcome here; any other exception goes on to
        // the caller.
        return askForUpdate(clientFor(paths, secret), waitLimit);
    } catch (const UntrustedListener& e) {
        return {1, e.what()};
    }
}

} // namespace halvex::tessarine
