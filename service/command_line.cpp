// The service program's commands and their exit codes.

#include "command_line.h"

#include "base/service_paths.h"
#include "base/version.h"
#include "install/installer.h"
#include "install/supervisor.h"
#include "service_main.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

namespace {

// How long install and update wait for the service to answer.
constexpr std::chrono::seconds answerLimit{20};

const char* const usage = "Usage: tessarine-linux COMMAND\n"
                          "\n"
                          "  version                Print the service's version (a whole number).\n"
                          "  install --secret S     Install and start the service, paired with S (as root).\n"
                          "  update --secret S      Ask the running service to become this binary.\n"
                          "  uninstall              Stop the service and remove it (as root).\n"
                          "  run                    The service itself (started by install).\n"
                          "  supervise              Keeps \"run\" going where systemd does not run.\n";

void print(std::FILE* stream, const std::string& text)
{
    if (!text.empty()) {
        std::fprintf(stream, "%s\n", text.c_str());
    }
}

int finish(const CommandOutcome& outcome)
{
    print(outcome.exitCode == 0 ? stdout : stderr, outcome.message);
    return outcome.exitCode;
}

// The value of --secret S or --secret=S; none when missing.
std::optional<std::string> secretArgument(const std::vector<std::string>& words)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--secret" && i + 1 < words.size()) {
            return words[i + 1];
        }
        if (words[i].rfind("--secret=", 0) == 0) {
            return words[i].substr(9);
        }
    }
    return std::nullopt;
}

} // namespace

int runCommandLine(int argc, char* argv[])
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        std::fputs(usage, words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    const std::string& command = words[0];
    const ServicePaths paths = ServicePaths::fromEnvironment();
    if (command == "version") {
        std::printf("%d\n", serviceVersion);
        return 0;
    }
    if (command == "install" || command == "update") {
        const std::optional<std::string> secret = secretArgument(words);
        if (!secret || secret->empty()) {
            print(stderr, command + " needs --secret SECRET");
            return 2;
        }
        return finish(command == "install" ? installService(paths, *secret, answerLimit)
                                           : updateService(paths, *secret, answerLimit));
    }
    if (command == "uninstall") {
        return finish(uninstallService(paths));
    }
    if (command == "run") {
        return runService(paths);
    }
    if (command == "supervise") {
        return runSupervisor(paths);
    }
    print(stderr, "Unknown command: " + command);
    std::fputs(usage, stderr);
    return 2;
}

} // namespace halvex::tessarine
