#pragma once

#include "screens/devices/device_list_model.h"

#include <QString>
#include <QStringList>

namespace halvex {

// What assistive technology says of a device card: the painted card read as
// words, and the actions the card offers.
namespace DeviceCardSpeech {

inline constexpr auto copyAction = "Copy address";
inline constexpr auto allowAction = "Allow";
inline constexpr auto blockAction = "Block";

// What identifies the device and how it can be reached, as the card shows
// it: "office-desktop, 10.42.0.5, Relayed via halvex, allowed".
QString name(const DeviceCard& card);
// The rest of the card: its roles, owner, public host, static host and the
// last ping.
QString description(const DeviceCard& card);
// "Copy address" when it has an address; "Allow" or "Block" when its switch
// can be worked, whichever changes it.
QStringList actions(const DeviceCard& card);

} // namespace DeviceCardSpeech

} // namespace halvex
