/*
 * Builds the line count label, giving both the shown and the total count only while the filter
 * narrows the list.
 */
#include "screens/logs/log_line_filter.h"

namespace halvex {

QString logCountText(const LogFilter& filter, qsizetype shown, qsizetype total)
{
    if (!filter.search().isEmpty() || filter.level() != LogLevel::debug) {
        return QString::number(shown) + u" / " + QString::number(total) + u" lines";
    }
    return QString::number(total) + u" lines";
}

} // namespace halvex
