#pragma once

class QWidget;

namespace halvex {

// What the log card shows without lines: nothing collected yet, or nothing
// left after the level and the search.
QWidget* createNoLogsState(QWidget* parent);
QWidget* createNoMatchState(QWidget* parent);

} // namespace halvex
