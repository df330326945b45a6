#include "screens/logs/log_line_wrap.h"

#include <algorithm>

namespace halvex {

namespace {

// The length of the visual line that starts at `start`.
qsizetype nextSegmentLength(QStringView line, qsizetype start, int columns)
{
    const qsizetype remaining = line.size() - start;
    if (remaining <= columns) {
        return remaining;
    }
    // Break after the last blank within the line, blank included.
    for (qsizetype i = start + columns; i > start; --i) {
        if (line.at(i - 1) == u' ') {
            return i - start;
        }
    }
    // A cut inside a word never parts the two halves of a surrogate pair:
    // it goes before the pair, or after it when the pair is all that fits.
    const qsizetype cut = start + columns;
    if (line.at(cut - 1).isHighSurrogate() && line.at(cut).isLowSurrogate()) {
        return columns > 1 ? columns - 1 : 2;
    }
    return columns;
}

template <typename Visit> void forEachSegment(QStringView line, int columns, Visit visit)
{
    columns = std::max(columns, 1);
    qsizetype start = 0;
    do {
        const qsizetype length = nextSegmentLength(line, start, columns);
        visit(start, length);
        start += length;
    } while (start < line.size());
}

} // namespace

QList<LogLineSegment> wrapLogLine(QStringView line, int columns)
{
    QList<LogLineSegment> segments;
    forEachSegment(line, columns, [&](qsizetype start, qsizetype length) { segments.append({start, length}); });
    return segments;
}

int wrappedLineCount(QStringView line, int columns)
{
    if (line.size() <= columns) {
        return 1;
    }
    int count = 0;
    forEachSegment(line, columns, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

} // namespace halvex
