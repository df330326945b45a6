#pragma once

#include "logs/log_filter.h"

#include "screens/logs/log_line_style.h"

#include <QStringList>

#include <vector>

namespace halvex {

// LogFilter's rule on a line whose level fields are already known.
bool passesLogFilter(const LogFilter& filter, LogLevelFields fields, QStringView line);

// The level fields of every line and the positions of the lines that pass.
struct LogFilterResult
{
    std::vector<LogLevelFields> fields;
    std::vector<qsizetype> shown;
};

// Runs off the main thread on a shared copy of the lines. `knownFields`, when
// it has one entry per line, spares reading the levels again.
LogFilterResult
filterLogLines(const QStringList& lines, const std::vector<LogLevelFields>& knownFields, const LogFilter& filter);

// "12 / 340 lines" while a search or a level other than Debug narrows the
// list, otherwise "340 lines".
QString logCountText(const LogFilter& filter, qsizetype shown, qsizetype total);

} // namespace halvex
