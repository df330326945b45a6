// The supervisor that keeps the service running where systemd does not.

#pragma once

#include "base/service_paths.h"

#include <chrono>

namespace halvex::tessarine {

// The exit code with which the service asks to be started again from its
// program (after an update replaced it).
inline constexpr int restartExitCode = 75;

// Where systemd does not run, the service is kept alive by a small
// supervisor of its own: "supervise" runs the service program's "run"
// (serviceProgram), starts it again when it ends (waiting longer after each
// quick failure), becomes the new program when the service asks for a restart, and
// on SIGTERM stops the service and ends. Its pid file (locked while it runs)
// lets install and uninstall find it.
int runSupervisor(const ServicePaths& paths);

// Starts the supervisor of the service program in the background, detached
// from the caller's session.
void startSupervisor(const ServicePaths& paths);

// Stops a running supervisor and its service; true when none runs afterwards.
bool stopSupervisor(const ServicePaths& paths, std::chrono::milliseconds limit);

// Whether a supervisor holds the pid file's lock.
bool supervisorRuns(const ServicePaths& paths);

} // namespace halvex::tessarine
