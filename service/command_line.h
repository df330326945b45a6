#pragma once

namespace halvex::tessarine {

// The service program's commands: version, install, update (both read the
// secret from standard input), run, supervise, uninstall, help. Gives the
// exit code.
int runCommandLine(int argc, char* argv[]);

} // namespace halvex::tessarine
