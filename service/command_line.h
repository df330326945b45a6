#pragma once

namespace halvex::tessarine {

// The service program's commands: version, install --secret S,
// update --secret S, run, supervise, uninstall, help. Gives the exit code.
int runCommandLine(int argc, char* argv[]);

} // namespace halvex::tessarine
