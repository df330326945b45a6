/*
 * Runs a LogFilter over a LogText, either one line at a time (passes) or over every line from a
 * position on (matchingLines). The constructor folds an ASCII search text once into m_asciiNeedle.
 * matchingLines then takes one of three paths: levels only when the search text is empty, a
 * per-line text comparison when the search text is not ASCII, and otherwise a byte search over
 * each stretch plus a second pass over the non-ASCII lines, with the two results merged into one
 * ascending list.
 */
#include "logs/log_search.h"

#include "logs/ascii_fold.h"

#include <algorithm>
#include <array>

namespace halvex {

namespace {

// True for an empty view too, so an empty search text counts as ASCII.
bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

LogSearch::LogSearch(const LogFilter& filter)
    : m_filter(filter)
    , m_needleIsAscii(isAscii(filter.search()))
{
    // Folded with the same AsciiFold::fold that is applied to line bytes, so later comparisons
    // need no case handling; toLatin1 is exact because every character is below 0x80.
    if (m_needleIsAscii) {
        m_asciiNeedle = filter.search().toLatin1();
        for (char& c : m_asciiNeedle) {
            c = AsciiFold::fold(c);
        }
    }
}

bool LogSearch::levelPasses(LogLevelFields fields) const
{
    // Example: a line carrying both info and debug fields fails at the info level but passes at
    // the debug level.
    switch (m_filter.level()) {
    case LogLevel::debug:
        return true;
    case LogLevel::info:
        return (hasField(fields, LogLevelField::info) || hasField(fields, LogLevelField::warn) ||
                hasField(fields, LogLevelField::error)) &&
               !hasField(fields, LogLevelField::debug);
    case LogLevel::warn:
        return hasField(fields, LogLevelField::warn) || hasField(fields, LogLevelField::error);
    case LogLevel::error:
        return hasField(fields, LogLevelField::error);
    }
    // Reached only for a level value outside the four cases; such a filter admits nothing.
    return false;
}

bool LogSearch::passes(const LogText& text, qsizetype i) const
{
    // The level comes from flags stored when the line was appended, so it is the cheap test and
    // goes first.
    if (!levelPasses(text.levelFields(i))) {
        return false;
    }
    if (m_filter.search().isEmpty()) {
        return true;
    }
    // The byte comparison needs both sides to be ASCII; otherwise Qt's case-insensitive compare on
    // the decoded line decides.
    if (m_needleIsAscii && text.isAscii(i)) {
        return AsciiFold::contains(text.utf8(i), m_asciiNeedle);
    }
    return text.line(i).contains(m_filter.search(), Qt::CaseInsensitive);
}

std::vector<qsizetype>
LogSearch::matchingLines(const LogText& text, qsizetype from, const std::function<bool()>& cancelled) const
{
    std::vector<qsizetype> found;
    const qsizetype count = text.size();
    from = std::clamp<qsizetype>(from, 0, count);

    // With no search text only levels matter, and they are read straight from each stretch's flags
    // rather than by locating lines one by one.
    if (m_filter.search().isEmpty()) {
        for (const LogText::Stretch& stretch : text.stretches(from)) {
            for (qsizetype k = 0; k < stretch.lineCount; ++k) {
                if (levelPasses(stretch.levelFields(k))) {
                    found.push_back(stretch.firstLine + k);
                }
            }
        }
        return found;
    }

    if (!m_needleIsAscii) {
        // A character beyond ASCII can fold to an ASCII one: every line is
        // compared as text.
        for (qsizetype i = from; i < count; ++i) {
            // Cancellation is checked once every 4096 lines, so the callback costs little.
            if (i % 4096 == 0 && cancelled && cancelled()) {
                return found;
            }
            if (passes(text, i)) {
                found.push_back(i);
            }
        }
        return found;
    }

    searchBytes(text, from, found);
    if (cancelled && cancelled()) {
        return found;
    }
    // Lines beyond ASCII were passed over by the byte search.
    std::vector<qsizetype> others;
    for (const LogText::Stretch& stretch : text.stretches(from)) {
        for (qsizetype k = 0; k < stretch.lineCount; ++k) {
            if (!stretch.isAscii(k) && passes(text, stretch.firstLine + k)) {
                others.push_back(stretch.firstLine + k);
            }
        }
    }
    if (!others.empty()) {
        std::vector<qsizetype> merged;
        merged.reserve(found.size() + others.size());
        // Both lists are ascending and disjoint, since one holds only ASCII lines and the other
        // only non-ASCII lines, so std::merge keeps the result in order without duplicates.
        std::merge(found.begin(), found.end(), others.begin(), others.end(), std::back_inserter(merged));
        found = std::move(merged);
    }
    return found;
}

void LogSearch::searchBytes(const LogText& text, qsizetype from, std::vector<qsizetype>& found) const
{
    const QByteArrayView needle(m_asciiNeedle);
    const qsizetype m = needle.size();
    // No line holds a line feed, so no line can hold such a search text.
    if (m == 0 || needle.contains('\n')) {
        return;
    }

    // Horspool's shift: how far the window may move when its last byte is c.
    std::array<qsizetype, 256> shift;
    // Example: for the needle "err" (m = 3), shift['e'] is 2, shift['r'] is 1, and every other
    // byte shifts by 3.
    shift.fill(m);
    for (qsizetype k = 0; k + 1 < m; ++k) {
        shift[static_cast<unsigned char>(needle[k])] = m - 1 - k;
    }
    const char lastByte = needle[m - 1];

    for (const LogText::Stretch& stretch : text.stretches(from)) {
        const char* const bytes = stretch.text.data();
        const qsizetype length = stretch.text.size();
        qsizetype line = 0;
        qsizetype at = 0;
        while (at + m <= length) {
            // The window's last byte is folded before it is compared or used to index shift, so
            // shift is keyed by folded bytes, as the needle is.
            const char c = AsciiFold::fold(bytes[at + m - 1]);
            if (c == lastByte) {
                qsizetype i = 0;
                // Checks the first m - 1 bytes; the last byte has already matched.
                while (i + 1 < m && AsciiFold::fold(bytes[at + i]) == needle[i]) {
                    ++i;
                }
                if (i + 1 >= m) {
                    // Starts from the previous hit's line, because hits arrive in ascending order.
                    line = stretch.lineAtOffset(at, line);
                    // A hit in a non-ASCII line is not reported here; matchingLines handles those
                    // lines in its second pass.
                    if (stretch.isAscii(line) && levelPasses(stretch.levelFields(line))) {
                        found.push_back(stretch.firstLine + line);
                    }
                    // One hit decides the line: go on at the next one.
                    if (++line >= stretch.lineCount) {
                        break;
                    }
                    // Jumping to the next line's start reports each line once, however many hits
                    // it holds.
                    at = stretch.lineStart(line);
                    continue;
                }
            }
            at += shift[static_cast<unsigned char>(c)];
        }
    }
}

} // namespace halvex
