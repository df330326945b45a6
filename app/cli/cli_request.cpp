#include "cli/cli_request.h"

namespace halvex {

namespace {

const QStringList commandWords{QStringLiteral("import"),
                               QStringLiteral("connect"),
                               QStringLiteral("disconnect"),
                               QStringLiteral("status"),
                               QStringLiteral("devices"),
                               QStringLiteral("logs"),
                               QStringLiteral("help"),
                               QStringLiteral("--help"),
                               QStringLiteral("-h")};

// The value of "--name VALUE" or "--name=VALUE" at words[at]; advances at.
std::optional<QString> optionValue(const QStringList& words, qsizetype& at, const QString& name)
{
    const QString& word = words.at(at);
    if (word.startsWith(name + u'=')) {
        return word.sliced(name.size() + 1);
    }
    if (word == name && at + 1 < words.size()) {
        return words.at(++at);
    }
    return std::nullopt;
}

} // namespace

bool CliArguments::isCommand(const QStringList& words)
{
    return !words.isEmpty() && commandWords.contains(words.first());
}

std::variant<CliRequest, QString> CliArguments::parse(const QStringList& words)
{
    using Command = CliRequest::Command;
    CliRequest request;
    if (words.isEmpty()) {
        return QStringLiteral("No command given");
    }
    const QString& command = words.first();
    if (command == u"help" || command == u"--help" || command == u"-h") {
        return request;
    }
    if (command == u"import") {
        request.command = Command::import;
    } else if (command == u"connect") {
        request.command = Command::connect;
    } else if (command == u"disconnect") {
        request.command = Command::disconnect;
    } else if (command == u"status") {
        request.command = Command::status;
    } else if (command == u"devices") {
        request.command = Command::devices;
    } else if (command == u"logs") {
        request.command = Command::logs;
    } else {
        return u"Unknown command: " + command;
    }

    for (qsizetype at = 1; at < words.size(); ++at) {
        const QString& word = words.at(at);
        if (word == u"--help" || word == u"-h") {
            return CliRequest{};
        }
        if (request.command == Command::import && word == u"--resync") {
            request.resync = true;
        } else if (request.command == Command::import && !word.startsWith(u"--") && request.file.isEmpty()) {
            request.file = word;
        } else if (request.command == Command::connect && word.startsWith(u"--timeout")) {
            const std::optional<QString> value = optionValue(words, at, QStringLiteral("--timeout"));
            bool ok = false;
            const int seconds = value ? value->toInt(&ok) : 0;
            if (!ok || seconds <= 0) {
                return QStringLiteral("--timeout needs a whole number of seconds above 0");
            }
            request.timeout = std::chrono::seconds(seconds);
        } else if (request.command == Command::logs && word.startsWith(u"--level")) {
            const std::optional<QString> value = optionValue(words, at, QStringLiteral("--level"));
            const std::optional<LogLevel> level = value ? LogFilter::levelFromName(*value) : std::nullopt;
            if (!level) {
                return QStringLiteral("--level needs one of debug, info, warn, error");
            }
            request.filter = LogFilter(*level, request.filter.search());
        } else if (request.command == Command::logs && word.startsWith(u"--search")) {
            const std::optional<QString> value = optionValue(words, at, QStringLiteral("--search"));
            if (!value) {
                return QStringLiteral("--search needs a text");
            }
            request.filter = LogFilter(request.filter.level(), *value);
        } else {
            return u"Unexpected argument for " + command + u": " + word;
        }
    }
    if (request.command == Command::import && request.file.isEmpty()) {
        return QStringLiteral("import needs the configuration file (yaml, yml or json)");
    }
    return request;
}

QString CliArguments::helpText()
{
    return QStringLiteral("Usage: halvex_cloud [COMMAND] [OPTIONS]\n"
                          "\n"
                          "Without a command (or with --hidden) the desktop app starts.\n"
                          "\n"
                          "Commands:\n"
                          "  import FILE [--resync]      Store the configuration in FILE (yaml, yml or json).\n"
                          "                              With --resync only the network topology of FILE is\n"
                          "                              taken into the stored configuration.\n"
                          "  connect [--timeout SECONDS] Connect and wait for \"Connected\" or \"Error\"\n"
                          "                              (default 60 seconds).\n"
                          "  disconnect                  Disconnect. Waits until the service's auto-connect,\n"
                          "                              when it was on, is switched back on (about 10 s).\n"
                          "  status                      Print the status word and, when known, the site name.\n"
                          "  devices                     Print the network's devices, as the lighthouse lists them\n"
                          "                              (needs a working connection).\n"
                          "  logs [--level debug|info|warn|error] [--search TEXT]\n"
                          "                              Print the combined log in time order (default: all levels).\n"
                          "  --help                      Print this text.\n"
                          "\n"
                          "Results go to standard output, messages to standard error.\n"
                          "\n"
                          "Exit codes:\n"
                          "  0  success (connect: the status is \"Connected\")\n"
                          "  1  the operation failed (connect: the status became \"Error\")\n"
                          "  2  wrong arguments\n"
                          "  3  the background service could not be started, installed or paired\n"
                          "  4  connect: no \"Connected\" or \"Error\" within the time limit\n"
                          "  5  no configuration is stored\n");
}

} // namespace halvex
