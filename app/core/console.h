#pragma once

#include <QString>

namespace halvex {

// Diagnostic lines for the process's standard output. They never enter the
// app's own log list; callers add their bracketed component tag.
void consoleLine(const QString& line);

} // namespace halvex
