#pragma once

#include "logs/log_filter.h"
#include "logs/log_level_fields.h"
#include "logs/log_text.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace halvex {

// LogFilter's rule run over a whole LogText in one pass: the search text is
// looked for in the contiguous text, without regard to ASCII case, skipping
// ahead by what the text cannot match; each hit is tested against its line's
// level, read when the line arrived. Lines that are not plain ASCII, and
// every line when the search text is not, are compared as Qt compares text,
// so the result is exactly LogFilter::passes for every line.
class LogSearch final
{
public:
    explicit LogSearch(const LogFilter& filter);

    bool levelPasses(LogLevelFields fields) const;
    // LogFilter::passes for line i of `text`.
    bool passes(const LogText& text, qsizetype i) const;

    // The positions of the lines of `text` from `from` on that pass, in order.
    // `cancelled` is asked now and then; a cancelled search gives what it has.
    std::vector<qsizetype>
    matchingLines(const LogText& text, qsizetype from = 0, const std::function<bool()>& cancelled = {}) const;

private:
    void searchBytes(const LogText& text, qsizetype from, std::vector<qsizetype>& found) const;

    LogFilter m_filter;
    // The search text folded to lower case, when it is plain ASCII.
    QByteArray m_asciiNeedle;
    bool m_needleIsAscii = true;
};

} // namespace halvex
