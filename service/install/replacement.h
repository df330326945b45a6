#pragma once

#include "base/service_log.h"
#include "base/service_paths.h"
#include "tunnel/tunnel.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace halvex::tessarine {

// The service's side of an update: takes the binary at `path` as the
// installed service once it is a trusted file (see openTrustedBinary) that
// answers "version" with a whole number; the file that was checked is the
// one that runs and is copied. A service that runs from its package
// (runsFromPackage) copies nothing: it accepts only the packaged program
// itself (which the package has replaced) and refuses any other with 409.
// The caller restarts the service afterwards; nothing is replaced when the
// reply is not 200. `afterCheck` runs between the check and the use (tests:
// a swap at that moment must change nothing).
StartOutcome acceptReplacement(const std::string& path,
                               const ServicePaths& paths,
                               uid_t owner,
                               ServiceLog& log,
                               const std::function<void()>& afterCheck = {});

} // namespace halvex::tessarine
