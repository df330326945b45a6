#pragma once

#include "config_manip.h"

#include <QString>

namespace halvex {

// A re-sync takes only the network topology from the server's new document;
// certificates, firewall, tunnel and the user's switches stay as stored.
// Returns the merged document as compact JSON text. Throws when the stored
// text is not a JSON mapping or the new text is not a YAML mapping.
QString mergeResyncedConfig(const QString& storedJson, const QString& incomingYaml, const LogCallback& log);

} // namespace halvex
