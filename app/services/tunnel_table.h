#pragma once

#include "core/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace halvex {

// One peer of the overlay network as the service's tunnel table reports it.
struct TunnelEntry
{
    QString vpnIp;
    // Only the JSON value true counts as direct.
    bool direct = false;
    // Underlay address in use for a direct peer.
    QString currentRemote;
    // Overlay addresses of the relays the peer is reached through.
    QStringList relays;
    QString staticHostname;
    QString resolvedAddress;

    friend bool operator==(const TunnelEntry&, const TunnelEntry&) = default;
};

// Tunnel entries keyed by their overlay address.
using TunnelTable = QMap<QString, TunnelEntry>;

// The text the client reports when the service cannot be asked.
QString emptyTunnelTableText();

// Reads the service's tunnel table ({"tunnels": [...]}) given as JSON text.
// Entries that are not objects or lack a non-null "vpnIp" are skipped; a later
// entry for the same address replaces an earlier one; a missing or null
// "tunnels" member is an empty table; absent optional members read as empty.
// Throws FormatException when the text is not a JSON object or "tunnels" is
// not a list, so that a caller can keep what it had.
TunnelTable readTunnelTable(const QString& text);
TunnelTable readTunnelTable(const Json& table);

} // namespace halvex
