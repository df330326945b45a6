#pragma once

#include <QString>

namespace halvex {

// Diagnostic lines for the process's standard output. They never enter the
// app's own log list; callers add their bracketed component tag.
void consoleLine(const QString& line);

// Whether consoleLine() writes anything; on unless switched off. The command
// line keeps them for --verbose, so that scripts and people read results
// and failures, not the app's diagnostics.
void setConsoleLinesShown(bool shown);
bool consoleLinesShown();

} // namespace halvex
