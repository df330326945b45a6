#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace halvex {

// One changed stretch between two versions of the log: `oldCount` lines at
// `oldStart` were replaced by `newCount` lines at `newStart`.
struct LogLineHunk
{
    qsizetype oldStart = 0;
    qsizetype oldCount = 0;
    qsizetype newStart = 0;
    qsizetype newCount = 0;

    friend bool operator==(const LogLineHunk&, const LogLineHunk&) = default;
};

// The changes that turn `before` into `after`, first to last, when they are
// a few small ones: lines dropped at the front (a log kept to a size), lines
// appended at the end, or a few dropped or added in between (the oldest app
// line going when a new one arrives). The lines are given by their ids, which
// differ for different lines. Where a short look ahead finds no common line
// again, the rest counts as changed. Gives none when more than
// `maxChangedLines` lines change; the caller then starts over.
std::optional<QList<LogLineHunk>>
diffLogLines(const std::vector<quint64>& before, const std::vector<quint64>& after, qsizetype maxChangedLines);

} // namespace halvex
