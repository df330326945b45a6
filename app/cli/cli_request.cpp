/*
 * Turns the words after the program name into a CliRequest or a usage error text. parse first
 * removes --verbose and -v from anywhere, except where one is the value of --timeout, --level or
 * --search. parseCommand then picks the command from the first word and reads its options left to
 * right, returning the first error it meets. allow, block, exit-node, relays and auto-connect take
 * exactly one value and are parsed apart by parseValueCommand. isCommand decides beforehand
 * whether the words belong to the command line at all or go to the desktop program.
 */
#include "cli/cli_request.h"

namespace halvex {

namespace {

// The words isCommand accepts as the first word. The help words are included so that "halvex_cloud
// --help" reaches the command line instead of the desktop program.
const QStringList commandWords{QStringLiteral("import"),
                               QStringLiteral("connect"),
                               QStringLiteral("disconnect"),
                               QStringLiteral("status"),
                               QStringLiteral("devices"),
                               QStringLiteral("logs"),
                               QStringLiteral("allow"),
                               QStringLiteral("block"),
                               QStringLiteral("exit-node"),
                               QStringLiteral("relays"),
                               QStringLiteral("auto-connect"),
                               QStringLiteral("reconnect"),
                               QStringLiteral("tunnels"),
                               QStringLiteral("re-pair"),
                               QStringLiteral("diagnostics"),
                               QStringLiteral("help"),
                               QStringLiteral("--help"),
                               QStringLiteral("-h")};

// Both spellings count, so -v and --verbose behave the same in isCommand and in withoutVerbose.
bool isVerboseFlag(const QString& word)
{
    return word == u"--verbose" || word == u"-v";
}

// The options whose value is the next word: that word is never a flag.
bool takesNextWord(const QString& word)
{
    return word == u"--timeout" || word == u"--level" || word == u"--search";
}

// The words without --verbose, wherever it stands, except as an option's value.
QStringList withoutVerbose(const QStringList& words, bool& verbose)
{
    QStringList rest;
    for (qsizetype at = 0; at < words.size(); ++at) {
        const QString& word = words.at(at);
        // The check looks only at the word just before. ["logs", "--search", "-v"] keeps "-v" as
        // the search text, while ["-v", "logs"] and ["logs", "-v"] both set verbose and leave
        // ["logs"].
        if (isVerboseFlag(word) && !(at > 0 && takesNextWord(words.at(at - 1)))) {
            verbose = true;
            continue;
        }
        rest.append(word);
    }
    return rest;
}

// The value of "--name VALUE" or "--name=VALUE" at words[at]; advances at.
std::optional<QString> optionValue(const QStringList& words, qsizetype& at, const QString& name)
{
    // For example, "--timeout=30" gives "30" and leaves at unchanged. "--timeout 30" gives "30"
    // and moves at onto the value, so the caller's loop skips it. A bare "--timeout" as the last
    // word, or a word such as "--timeoutX", gives nullopt.
    const QString& word = words.at(at);
    if (word.startsWith(name + u'=')) {
        return word.sliced(name.size() + 1);
    }
    if (word == name && at + 1 < words.size()) {
        return words.at(++at);
    }
    return std::nullopt;
}

// "on" or "off" for the switch commands.
std::optional<bool> switchValue(const QString& word)
{
    // Only the exact lower-case words count; "On" or "1" gives nullopt, which the caller reports
    // as needing on or off.
    if (word == u"on") {
        return true;
    }
    if (word == u"off") {
        return false;
    }
    return std::nullopt;
}

// The commands that take one word: allow NAME, block NAME, exit-node IP|none,
// relays on|off, auto-connect on|off. Gives the usage error, or none.
std::optional<QString> parseValueCommand(CliRequest& request, const QString& command, const QStringList& words)
{
    using Command = CliRequest::Command;
    // The command word plus exactly one value is required. A value starting with "--" counts as
    // missing, so "relays --on" gives "relays needs on or off". The wording depends on the
    // command.
    if (words.size() != 2 || words.at(1).startsWith(u"--")) {
        if (command == u"allow" || command == u"block") {
            return command + u" needs the device's name";
        }
        if (command == u"exit-node") {
            return QStringLiteral("exit-node needs an exit node's address or none");
        }
        return command + u" needs on or off";
    }
    // words.size() is 2 here, so the value is the only word after the command.
    const QString& value = words.at(1);
    if (command == u"allow" || command == u"block") {
        request.command = command == u"allow" ? Command::allow : Command::block;
        request.name = value;
        return std::nullopt;
    }
    if (command == u"exit-node") {
        request.command = Command::exitNode;
        // "none" leaves exitNode empty, which runExitNode reads as clearing the exit node.
        if (value != u"none") {
            request.exitNode = value;
        }
        return std::nullopt;
    }
    // Only relays and auto-connect get this far, so anything that is not a switch word is their
    // usage error.
    const std::optional<bool> on = switchValue(value);
    if (!on) {
        return command + u" needs on or off";
    }
    request.command = command == u"relays" ? Command::relays : Command::autoConnect;
    request.switchOn = *on;
    return std::nullopt;
}

} // namespace

// Only leading verbose flags are skipped before the first word is looked up. ["-v", "status"] is a
// command line; [], ["--hidden"] and ["-v"] are not.
bool CliArguments::isCommand(const QStringList& words)
{
    qsizetype first = 0;
    while (first < words.size() && isVerboseFlag(words.at(first))) {
        ++first;
    }
    return first < words.size() && commandWords.contains(words.at(first));
}

std::variant<CliRequest, QString> CliArguments::parse(const QStringList& allWords)
{
    bool verbose = false;
    // The verbose flags are removed before parsing, so parseCommand never sees them as unexpected
    // arguments.
    const QStringList words = withoutVerbose(allWords, verbose);
    std::variant<CliRequest, QString> parsed = parseCommand(words);
    // Only a parsed request carries the flag; an error text has no place for it.
    if (CliRequest* request = std::get_if<CliRequest>(&parsed)) {
        request->verbose = verbose;
    }
    return parsed;
}

std::variant<CliRequest, QString> CliArguments::parseCommand(const QStringList& words)
{
    using Command = CliRequest::Command;
    CliRequest request;
    // Reached, for example, when parse is given only ["-v"]: removing the flag leaves no words.
    if (words.isEmpty()) {
        return QStringLiteral("No command given");
    }
    const QString& command = words.first();
    // A default CliRequest has Command::help, so returning it makes run print the help text.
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
    } else if (command == u"reconnect") {
        request.command = Command::reconnect;
    } else if (command == u"tunnels") {
        request.command = Command::tunnels;
    } else if (command == u"re-pair") {
        request.command = Command::rePair;
    } else if (command == u"diagnostics") {
        request.command = Command::diagnostics;
    } else if (command == u"allow" || command == u"block" || command == u"exit-node" || command == u"relays" ||
               command == u"auto-connect") {
        // --help or -h anywhere among a one-value command's words asks for help instead of an
        // error; "exit-node -h" prints the help.
        if (words.contains(QStringLiteral("--help")) || words.contains(QStringLiteral("-h"))) {
            return CliRequest{};
        }
        if (const std::optional<QString> error = parseValueCommand(request, command, words)) {
            return *error;
        }
        return request;
    } else {
        return u"Unknown command: " + command;
    }

    // Options are read in order, and the first bad one ends parsing with its message. A repeated
    // option overwrites the earlier one: "connect --timeout 5 --timeout 9" waits 9 s.
    for (qsizetype at = 1; at < words.size(); ++at) {
        const QString& word = words.at(at);
        if (word == u"--help" || word == u"-h") {
            return CliRequest{};
        }
        if (request.command == Command::import && word == u"--resync") {
            request.resync = true;
        } else if ((request.command == Command::import || request.command == Command::diagnostics) &&
                   !word.startsWith(u"--") && request.file.isEmpty()) {
            request.file = word;
        } else if ((request.command == Command::connect || request.command == Command::reconnect) &&
                   word.startsWith(u"--timeout")) {
            const std::optional<QString> value = optionValue(words, at, QStringLiteral("--timeout"));
            bool ok = false;
            // A missing value leaves ok false. "abc" fails toInt, and "0" or "-3" fails the bound,
            // so all of them give the same error.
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
            // The filter is rebuilt with the new level and the old search kept, so --level and
            // --search may come in either order.
            request.filter = LogFilter(*level, request.filter.search());
        } else if (request.command == Command::logs && word.startsWith(u"--search")) {
            const std::optional<QString> value = optionValue(words, at, QStringLiteral("--search"));
            if (!value) {
                return QStringLiteral("--search needs a text");
            }
            // The level is kept for the same reason. "--search=" yields an empty text, which is
            // accepted.
            request.filter = LogFilter(request.filter.level(), *value);
        } else {
            return u"Unexpected argument for " + command + u": " + word;
        }
    }
    // Only import needs a file; diagnostics without one leaves file empty, and the bundle then
    // goes to the default folder.
    if (request.command == Command::import && request.file.isEmpty()) {
        return QStringLiteral("import needs the configuration file (yaml, yml or json)");
    }
    return request;
}

QString CliArguments::helpText()
{
    // The exit codes listed here are the values of CliExit in cli_request.h.
    return QStringLiteral("Usage: halvex_cloud [--verbose] [COMMAND] [OPTIONS]\n"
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
                          "  status                      Print the status word and, when known, the site name;\n"
                          "                              then \"No contact with the network\" when connected but\n"
                          "                              no lighthouse has answered lately.\n"
                          "  devices                     Print the network's devices, as the lighthouse lists them\n"
                          "                              (needs a working connection).\n"
                          "  logs [--level debug|info|warn|error] [--search TEXT]\n"
                          "                              Print the combined log in time order (default: all levels).\n"
                          "  tunnels                     Print how each peer is reached: Direct, or Relayed via\n"
                          "                              the relays (names from the last device list).\n"
                          "  allow NAME | block NAME     Let the device NAME connect to this machine, or not.\n"
                          "  exit-node IP|none           Route through the exit node IP (one of the\n"
                          "                              configuration's exit nodes), or through none.\n"
                          "  relays on|off               Use the network's relays, or not.\n"
                          "  auto-connect on|off         Let the service connect by itself (at start-up and\n"
                          "                              after a failure), or not.\n"
                          "                              While connected, these changes apply at the next\n"
                          "                              connection: run reconnect.\n"
                          "  reconnect [--timeout SECONDS]\n"
                          "                              Disconnect and connect again, then wait as connect does.\n"
                          "  re-pair                     Take over a service paired with another user (asks for\n"
                          "                              administrator rights).\n"
                          "  diagnostics [FILE]          Write a diagnostics bundle (.tar.gz, readable by you\n"
                          "                              alone) to attach to a support request: logs, versions,\n"
                          "                              the document as last sent, routes and resolver, every\n"
                          "                              secret hidden. Prints where it went (default: your\n"
                          "                              download folder).\n"
                          "  --help                      Print this text.\n"
                          "\n"
                          "Every command also takes:\n"
                          "  -v, --verbose               Print the app's log lines as well, on standard error.\n"
                          "\n"
                          "Results go to standard output; failures, warnings and what to do next go to\n"
                          "standard error.\n"
                          "\n"
                          "Exit codes:\n"
                          "  0  success (connect, reconnect: the status is \"Connected\")\n"
                          "  1  the operation failed (connect: the status became \"Error\")\n"
                          "  2  wrong arguments\n"
                          "  3  the background service could not be started, installed or paired\n"
                          "  4  connect: no \"Connected\" or \"Error\" within the time limit\n"
                          "  5  no configuration is stored\n");
}

} // namespace halvex
