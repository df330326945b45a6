#pragma once

#include <QList>
#include <QStringView>

namespace halvex {

// Word wrap on a grid of character columns: the log is drawn in a monospace
// font, so the height of a line follows from its text and the width alone,
// without laying it out. That keeps the size of a hundred thousand rows cheap.
//
// A visual line breaks after the last blank that fits; a word longer than a
// whole line is cut where the line ends, never between the two halves of a
// surrogate pair. The view lays out only plain ASCII lines this way.
struct LogLineSegment
{
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const LogLineSegment&, const LogLineSegment&) = default;
};

QList<LogLineSegment> wrapLogLine(QStringView line, int columns);
// The number of segments wrapLogLine gives, without building them.
int wrappedLineCount(QStringView line, int columns);

} // namespace halvex
