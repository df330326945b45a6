#pragma once

#include <functional>
#include <optional>

namespace halvex {

class VpnService;

// Gives the service client for a command, which the command line deletes
// once the command is over; the default is the shared one.
using CliServiceMaker = std::function<VpnService*()>;

// The command line of halvex_cloud (import, connect, disconnect, status,
// devices, logs, --help). Gives the exit code when the arguments name one of
// its commands, none when they are the desktop program's. Runs without a
// display; call it before any application object exists.
std::optional<int> runCommandLine(int argc, char* argv[], const CliServiceMaker& makeService = {});

} // namespace halvex
