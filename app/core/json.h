#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace halvex {

// Objects keep the order of their members; new members go last. The
// configuration document and every service reply travel in this form.
using Json = nlohmann::ordered_json;

} // namespace halvex

namespace halvex {

// One entry of the lighthouse's device list: a JSON object kept exactly as
// received, so members the app does not read survive in the cache.
using DeviceRecord = Json;
using DeviceList = std::vector<DeviceRecord>;

} // namespace halvex
