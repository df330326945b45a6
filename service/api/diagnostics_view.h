// What the service tells of itself for a diagnostics bundle.

#pragma once

#include "base/document.h"
#include "base/service_paths.h"
#include "base/state_store.h"
#include "tunnel/tunnel.h"

namespace halvex::tessarine {

// The service's view for "/diagnostics": its version and nebula's, the
// tunnel's status and contact, the document it runs or last ran (secrets
// hidden), and,
// while a tunnel runs, the machine's routes and resolver as the service sees
// them, with the network changes it made.
Json diagnosticsView(const Tunnel& tunnel, const StateStore& store, const ServicePaths& paths);

} // namespace halvex::tessarine
