#pragma once

#include "core/json.h"

#include <cstddef>
#include <string>

namespace halvex {

// How far alias expansion may take a document beyond its own size. A real
// configuration never comes close; a "billion laughs" file hits the bound
// long before it exhausts memory.
struct YamlExpansionLimits
{
    std::size_t extraValues = 1'000'000;
    std::size_t extraTextBytes = 64u * 1024u * 1024u;
    int maxDepth = 1000;
};

// Reads exactly one YAML document into JSON values. Plain scalars resolve by
// the YAML 1.2 core schema (null, booleans, integers, floats); quoted scalars
// stay texts; mappings keep their order. An empty text gives null.
//
// Throws FormatException: "Invalid YAML: " + the reader's message for text
// that is not YAML, a stream of several documents, or an expansion past the
// limits or through a cycle; the failure's own text for a mapping key that is
// not a text or a value JSON cannot hold (an infinite or NaN float).
Json yamlToJson(const std::string& text, const YamlExpansionLimits& limits = {});

// Resolves one plain scalar by the core schema.
Json resolvePlainScalar(const std::string& scalar);

} // namespace halvex
