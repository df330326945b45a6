// YAML import: any text either becomes a stored document (a mapping with the
// Nebula sections, as compact JSON that reads back to the same value) or is
// refused with a FormatException. Alias expansion must stay within its bound.

#include "../support/fuzz_input.h"
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"
#include "document/yaml_to_json.h"

namespace {

// Small enough that a few aliases reach the bound within one run.
constexpr halvex::YamlExpansionLimits limits{20'000, 1'000'000, 200};

std::size_t countValues(const halvex::Json& value)
{
    std::size_t count = 1;
    if (value.is_structured()) {
        for (const halvex::Json& element : value) {
            count += countValues(element);
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json document;
    try {
        document = yamlToJson(text, limits);
    } catch (const FormatException&) {
        return 0;
    }
    // Mapping keys are values of the YAML too, so they count against the bound.
    if (countValues(document) > limits.extraValues + size) {
        fuzz::fail("alias expansion passed its bound");
    }
    try {
        const QString stored = encodeJson(setYAMLDefaults(document));
        if (decodeDocument(stored) != setYAMLDefaults(document)) {
            fuzz::fail("the stored document does not read back as written");
        }
    } catch (const FormatException&) {
    }
    return 0;
}
