#pragma once

#include "core/json.h"

#include "services/tunnel_table.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace halvex {

// What a device card shows, read from one record of the lighthouse's list.
// Members are read as texts where a text is needed; a missing or null member
// counts as absent, and so does an empty name or address.
namespace DeviceCardRules {

inline constexpr QRgb lighthouseColour = 0xFF64B5F6;
inline constexpr QRgb relayColour = 0xFFBA68C8;
inline constexpr QRgb exitNodeColour = 0xFFFFB74D;
inline constexpr QRgb directColour = 0xFF81C784;
inline constexpr QRgb relayedColour = 0xFFFFB74D;
inline constexpr QRgb connectingColour = 0x99FFFFFF;

// A member as text: texts as they are, numbers and booleans written out.
std::optional<QString> text(const Json& record, const char* key);

std::optional<QString> name(const Json& record);
std::optional<QString> overlayAddress(const Json& record);
QString title(const Json& record);
// The overlay address with ":" and the port when there is one; none without address.
std::optional<QString> addressLine(const Json& record);
// The owner when not empty.
std::optional<QString> user(const Json& record);
std::optional<QString> publicHost(const Json& record);

struct Badge
{
    QString text;
    QColor colour;

    friend bool operator==(const Badge&, const Badge&) = default;
};
// Lighthouse, Relay, Exit Node, in that order, for the roles that are the JSON value true.
QList<Badge> badges(const Json& record);

// The Halvex server's own device, in any letter case, gets no switch.
bool showsSwitch(const Json& record);
// A device without a name cannot be allowed or blocked.
bool switchEnabled(const Json& record);

// The name of the first listed device with this overlay address and a name;
// otherwise the address itself.
QString deviceNameForIp(const QString& ip, const DeviceList& devices);

struct Pill
{
    QString text;
    QColor colour;

    friend bool operator==(const Pill&, const Pill&) = default;
};
// How the local node reaches the peer right now.
Pill tunnelPill(const TunnelEntry& entry, const DeviceList& devices);
// "host → address" when the entry names both.
std::optional<QString> staticHostLine(const TunnelEntry& entry);

// The text of the error card for a failed fetch.
QString friendlyError(const QString& failureText);

// Devices matching a typed filter: name, address or user, without regard to case.
bool matchesFilter(const Json& record, const QString& filter);

} // namespace DeviceCardRules

} // namespace halvex
