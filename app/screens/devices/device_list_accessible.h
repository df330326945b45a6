#pragma once

namespace halvex {

// Makes the device list known to assistive technology as a list whose items
// are the device cards: each named as the card reads, described with the
// rest of it, focused with the list's current card, and with the actions
// "Copy address" and "Allow" or "Block".
bool installDeviceListAccessibility();

} // namespace halvex
