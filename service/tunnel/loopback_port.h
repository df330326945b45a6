#pragma once

#include <cstdint>

namespace halvex::tessarine {

// A TCP port on 127.0.0.1 that nobody listens on at this moment, for
// nebula's admin console. Throws std::runtime_error when none can be had.
std::uint16_t freeLoopbackPort();

} // namespace halvex::tessarine
