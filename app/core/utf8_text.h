#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvex {

// Bytes that must be UTF-8 text, decoded as QString::fromUtf8 would; none
// when they are not. A lenient decode would put replacement characters into
// key material and firewall rules instead of refusing them.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace halvex
