#pragma once

#include <nlohmann/json.hpp>

namespace halvex {

// Objects keep the order of their members; new members go last. The
// configuration document and every service reply travel in this form.
using Json = nlohmann::ordered_json;

} // namespace halvex
