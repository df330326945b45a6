#include "screens/logs/log_line_diff.h"

#include <algorithm>

namespace halvex {

namespace {

// How far past a mismatch the diff looks for the two lists to meet again.
constexpr qsizetype lookAhead = 16;

} // namespace

std::optional<QList<LogLineHunk>>
diffLogLines(const std::vector<quint64>& before, const std::vector<quint64>& after, qsizetype maxChangedLines)
{
    QList<LogLineHunk> hunks;
    qsizetype changed = 0;
    const auto add = [&](LogLineHunk hunk) {
        changed += hunk.oldCount + hunk.newCount;
        hunks.append(hunk);
        return changed <= maxChangedLines;
    };
    const auto same = [&](qsizetype i, qsizetype j) {
        return before[static_cast<std::size_t>(i)] == after[static_cast<std::size_t>(j)];
    };

    const qsizetype n = static_cast<qsizetype>(before.size());
    const qsizetype m = static_cast<qsizetype>(after.size());
    qsizetype i = 0;
    qsizetype j = 0;
    // A log kept to a size loses its oldest lines: the new one begins further down.
    if (n > 0 && m > 0 && !same(0, 0)) {
        const auto found = std::find(before.begin(), before.end(), after.front());
        if (found != before.end()) {
            i = found - before.begin();
            if (!add(LogLineHunk{0, i, 0, 0})) {
                return std::nullopt;
            }
        }
    }
    while (i < n && j < m) {
        if (same(i, j)) {
            ++i;
            ++j;
            continue;
        }
        std::optional<LogLineHunk> hunk;
        for (qsizetype d = 1; d <= lookAhead && !hunk; ++d) {
            if (i + d < n && same(i + d, j)) {
                hunk = LogLineHunk{i, d, j, 0};
            } else if (j + d < m && same(i, j + d)) {
                hunk = LogLineHunk{i, 0, j, d};
            } else if (i + d < n && j + d < m && same(i + d, j + d)) {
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
