#include "screens/logs/log_line_diff.h"

namespace halvex {

namespace {

// How far past a mismatch the diff looks for the two lists to meet again.
constexpr qsizetype lookAhead = 16;

// Lines the merge did not touch share their text with the previous list, so
// most comparisons end at the pointer.
bool sameLine(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

std::optional<QList<LogLineHunk>>
diffLogLines(const QStringList& before, const QStringList& after, qsizetype maxChangedLines)
{
    QList<LogLineHunk> hunks;
    qsizetype changed = 0;
    const auto add = [&](LogLineHunk hunk) {
        changed += hunk.oldCount + hunk.newCount;
        hunks.append(hunk);
        return changed <= maxChangedLines;
    };

    const qsizetype n = before.size();
    const qsizetype m = after.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (sameLine(before.at(i), after.at(j))) {
            ++i;
            ++j;
            continue;
        }
        std::optional<LogLineHunk> hunk;
        for (qsizetype d = 1; d <= lookAhead && !hunk; ++d) {
            if (i + d < n && sameLine(before.at(i + d), after.at(j))) {
                hunk = LogLineHunk{i, d, j, 0};
            } else if (j + d < m && sameLine(before.at(i), after.at(j + d))) {
                hunk = LogLineHunk{i, 0, j, d};
            } else if (i + d < n && j + d < m && sameLine(before.at(i + d), after.at(j + d))) {
                hunk = LogLineHunk{i, d, j, d};
            }
        }
        if (!hunk) {
            // The rest differs: one stretch to the end.
            break;
        }
        if (!add(*hunk)) {
            return std::nullopt;
        }
        i += hunk->oldCount;
        j += hunk->newCount;
    }
    if (i < n || j < m) {
        if (!add(LogLineHunk{i, n - i, j, m - j})) {
            return std::nullopt;
        }
    }
    return hunks;
}

} // namespace halvex
