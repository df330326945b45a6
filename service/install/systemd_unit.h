// The systemd unit of the service, and whether systemd runs.

#pragma once

#include "base/service_paths.h"

#include <string>

namespace halvex::tessarine {

// Whether systemd manages this machine (it is PID 1): then the service is
// the unit TessarineService; elsewhere (containers, build machines) it runs
// as a supervised daemon.
bool systemdRuns();

// The unit file: runs the service program's "run", restarts it whenever it
// ends (an update ends it on purpose to come back as the new version), and
// carries any moved paths of `paths` as environment.
std::string systemdUnitText(const ServicePaths& paths);

} // namespace halvex::tessarine
