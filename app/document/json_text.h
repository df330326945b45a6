#pragma once

#include "core/json.h"

#include <QString>

namespace halvex {

// The configuration document and the device list travel as compact JSON text.
// Decoding throws nlohmann's parse error; encoding refuses text that is not
// valid UTF-8 with a FormatException instead of writing a broken document.
Json decodeJson(const QString& text);
QString encodeJson(const Json& value);

// The configuration document: decodes the text and makes sure the top level
// is a mapping.
Json decodeDocument(const QString& text);

// Throw FormatException(what + " must be a mapping/list/text, not " + kind).
void requireMapping(const Json& value, const QString& what);
void requireList(const Json& value, const QString& what);
void requireText(const Json& value, const QString& what);

// A value read "as text": a JSON string as it stands, anything else in its
// JSON spelling (4242 -> "4242", null -> "null").
QString jsonAsText(const Json& value);

// The name of a value's JSON kind, as used in messages ("object", "array"...).
QString jsonKindName(const Json& value);

// A member read as text; missing or null gives the empty text.
QString memberText(const Json& object, const char* key);

// A member that may be missing: null counts as missing.
const Json* memberOrNull(const Json& object, const char* key);

} // namespace halvex
