#pragma once

#include <QByteArray>

#include <optional>

namespace halvex {

// Qt reads an INI value written as "@Variant(...)" by deserializing it, and a
// forged one can make it allocate without bound. The app never writes such a
// value (Qt doubles a leading '@' of a string), so the lines that hold one,
// alone or in a list, as "@" or as an escape, are left out; every other line
// stays as it is. Gives nothing when no line needed leaving out.
std::optional<QByteArray> withoutSerializedValues(const QByteArray& iniText);

} // namespace halvex
