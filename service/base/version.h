#pragma once

namespace halvex::tessarine {

// The whole number the app compares with the running service's to decide on
// an update. Raise it with every change the app must pick up.
inline constexpr int serviceVersion = 14;

} // namespace halvex::tessarine
