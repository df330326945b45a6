#pragma once

#include "logs/log_filter.h"

#include <QString>

namespace halvex {

// "12 / 340 lines" while a search or a level other than Debug narrows the
// list, otherwise "340 lines".
QString logCountText(const LogFilter& filter, qsizetype shown, qsizetype total);

} // namespace halvex
