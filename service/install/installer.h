#pragma once

#include "base/service_paths.h"

#include <chrono>
#include <string>

namespace halvex::tessarine {

struct CommandOutcome
{
    int exitCode = 0;
    std::string message; // for standard output when 0, standard error otherwise
};

// "install" (the secret comes on standard input): the packaged program
// (isPackagedProgram) runs where it lies; any other is copied to the install
// folder. Stores the secret (replacing any earlier one: installing again
// re-pairs), starts
// the service (unit TessarineService under systemd, the supervisor
// elsewhere) and succeeds only once it answers with that secret.
CommandOutcome
installService(const ServicePaths& paths, const std::string& secret, std::chrono::milliseconds waitLimit);

// "uninstall": stops the service, takes back the network changes it left
// (and says which it could not) and removes everything install made: the
// unit or the supervisor, the copied program and the state folder (never the
// packaged program, which belongs to the package).
CommandOutcome uninstallService(const ServicePaths& paths);

// "update" (the secret comes on standard input): asks the running service to
// replace itself with this program and succeeds once the new one answers.
// Nothing is sent, and nothing counts as an answer, unless a trusted user's
// program (root's) listens on the port.
CommandOutcome updateService(const ServicePaths& paths, const std::string& secret, std::chrono::milliseconds waitLimit);

} // namespace halvex::tessarine
