// The service program's commands and their exit codes.

#include "command_line.h"

#include "base/service_paths.h"
#include "base/version.h"
#include "install/installer.h"
#include "install/supervisor.h"
#include "service_main.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace halvex::tessarine {

namespace {

// How long install and update wait for the service to answer.
constexpr std::chrono::seconds answerLimit{20};
// The longest secret accepted; a longer line is refused whole instead of being cut.
constexpr std::size_t maxSecretBytes = 4096;

const char* const usage = "Usage: tessarine-linux COMMAND\n"
                          "\n"
                          "  version     Print the service's version (a whole number).\n"
                          "  install     Install and start the service, paired with the secret read\n"
                          "              from standard input (as root).\n"
                          "  update      Ask the running service to become this binary; the secret is\n"
                          "              read from standard input.\n"
                          "  uninstall   Stop the service, take back its network changes and remove it\n"
                          "              (as root).\n"
                          "  run         The service itself (started by install).\n"
                          "  supervise   Keeps \"run\" going where systemd does not run.\n";

void print(std::FILE* stream, const std::string& text)
{
    if (!text.empty()) {
        std::fprintf(stream, "%s\n", text.c_str());
    }
}

// Success messages go to standard output and failures to standard error; an empty message prints
// nothing.
int finish(const CommandOutcome& outcome)
{
    print(outcome.exitCode == 0 ? stdout : stderr, outcome.message);
    return outcome.exitCode;
}

bool mentionsSecret(const std::vector<std::string>& words)
{
    // Starts after words[0], the command itself, and catches both "--secret value" and
    // "--secret=value".
    return std::any_of(words.begin() + 1, words.end(), [](const std::string& word) {
        return word == "--secret" || word.rfind("--secret=", 0) == 0;
    });
}

// The first line of standard input, without its line end. Every user can read
// a command line, so the secret never travels on one. At a terminal it is
// asked for without echo.
std::string secretFromStandardInput()
{
    termios saved{};
    // Echo is switched off only when standard input is a terminal whose settings could be read, so
    // piped input is read untouched and the saved settings are always valid to restore.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Secret: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c = 0;
    // Reads one byte at a time so nothing past the first line is taken from the input. With the
    // limit of 4096 the loop can store up to 4097 bytes; that extra byte is what marks the line as
    // too long below.
    while (line.size() <= maxSecretBytes) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input, a read error and the newline all end the line, keeping what was read so
        // far.
        if (n <= 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Drops the carriage return of a CRLF line end, so a secret piped from a file with such line
    // ends still matches.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // An over-long line gives the empty string, which the caller reports as a missing secret.
    return line.size() > maxSecretBytes ? std::string() : line;
}

} // namespace

int runCommandLine(int argc, char* argv[])
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    // No command prints the usage to standard error with exit code 2; asking for help prints it to
    // standard output with exit code 0.
    if (words.empty() || words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        std::fputs(usage, words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    const std::string& command = words[0];
    // Read before any dispatch, so the environment overrides apply to every command but help.
    const ServicePaths paths = ServicePaths::fromEnvironment();
    if (command == "version") {
        std::printf("%d\n", serviceVersion);
        return 0;
    }
    if (command == "install" || command == "update") {
        // Refused before standard input is read, so nothing waits for a secret that will not be
        // used.
        if (mentionsSecret(words)) {
            print(stderr,
                  command + " reads the secret from standard input, never from its command line, which every user "
                            "can read");
            return 2;
        }
        const std::string secret = secretFromStandardInput();
        if (secret.empty()) {
            print(stderr, command + " needs the secret, one line on standard input");
            return 2;
        }
        // Both wait up to answerLimit, 20 seconds, for the service to answer.
        return finish(command == "install" ? installService(paths, secret, answerLimit)
                                           : updateService(paths, secret, answerLimit));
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
