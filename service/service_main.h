#pragma once

#include "base/service_paths.h"

namespace halvex::tessarine {

// The service itself ("run"): answers the control interface on
// 127.0.0.1:port, runs nebula on request, brings the last tunnel back when
// auto-connect is on, and ends cleanly (nebula stopped) on SIGTERM or
// SIGINT. Ends with restartExitCode after an update replaced the installed
// binary. Gives the exit code.
int runService(const ServicePaths& paths);

} // namespace halvex::tessarine
