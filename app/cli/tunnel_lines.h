#pragma once

#include "core/json.h"

#include "services/tunnel_table.h"

#include <QStringList>

namespace halvex {

// How a peer is reached, in the Devices tab's words: "Direct · ADDRESS",
// "Direct", "Relayed via NAMES" (each relay by the name of the listed device
// with its address, else the address) or "Connecting…".
QString tunnelPathText(const TunnelEntry& entry, const DeviceList& devices);

// One line per peer for the command line: address, device name (or "-"),
// path, and for a static host "NAME → ADDRESS"; separated by tabs.
QStringList tunnelLines(const TunnelTable& table, const DeviceList& devices);

} // namespace halvex
