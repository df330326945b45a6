#pragma once

#include <QString>

namespace halvex {

// A pairing secret: 32 characters from [a-zA-Z0-9], each drawn uniformly from
// the system's cryptographically secure source.
QString generateServiceSecret();

} // namespace halvex
