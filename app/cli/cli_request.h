#pragma once

#include "logs/log_filter.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

namespace halvex {

// Exit codes of the command line, as documented in --help and the README.
enum class CliExit : int
{
    success = 0,
    failed = 1,
    usage = 2,
    startupFailed = 3,
    timedOut = 4,
    noConfiguration = 5,
};

// One parsed command line.
struct CliRequest
{
    enum class Command
    {
        help,
        import,
        connect,
        disconnect,
        status,
        devices,
        logs,
        allow,
        block,
        exitNode,
        relays,
        autoConnect,
        reconnect,
        tunnels,
        rePair,
        diagnostics
    };

    static constexpr std::chrono::seconds defaultConnectTimeout{60};

    Command command = Command::help;
    // import: the configuration file; diagnostics: where the bundle goes.
    QString file;
    bool resync = false;
    std::chrono::seconds timeout = defaultConnectTimeout;
    LogFilter filter{LogLevel::debug, QString()};
    // allow and block: the device's name; exit-node: the address, none for "none".
    QString name;
    std::optional<QString> exitNode;
    // relays and auto-connect: on or off.
    bool switchOn = false;
    // --verbose: the app's diagnostic lines too, on standard error.
    bool verbose = false;
};

// What the words after the program name ask for.
class CliArguments final
{
public:
    CliArguments() = delete;

    // Whether the first word is one of ours (after --verbose, which may come
    // first); anything else (no words, --hidden, toolkit options) is the
    // desktop program's.
    static bool isCommand(const QStringList& words);

    // The request, or the usage error to print.
    static std::variant<CliRequest, QString> parse(const QStringList& words);

    static QString helpText();

private:
    // The words without --verbose.
    static std::variant<CliRequest, QString> parseCommand(const QStringList& words);
};

} // namespace halvex
