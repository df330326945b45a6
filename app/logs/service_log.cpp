#include "logs/service_log.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace halvex {

namespace {

// How many held lines equal to the fetched log's first line are tried as the
// place where the fetched log picks up.
constexpr int maxContinuationTries = 4;

bool isSpace(char c)
{
    // What QChar::isSpace says of ASCII; other white space is not blank here
    // nor for the text form, which never sees a line made of it alone.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text with a line feed after its last line.
QByteArrayView terminated(QByteArrayView text, QByteArray& storage)
{
    if (text.isEmpty() || text.back() == '\n') {
        return text;
    }
    storage.reserve(text.size() + 1);
    storage.append(text.data(), text.size());
    storage.append('\n');
    return storage;
}

struct Lines
{
    qsizetype count = 0;
    bool anyBlank = false;
};

Lines countLines(QByteArrayView text)
{
    Lines lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        ++lines.count;
        lines.anyBlank = lines.anyBlank || ServiceLog::isBlank(text.sliced(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

bool ServiceLog::isBlank(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), isSpace);
}

std::optional<ServiceLogCursor> ServiceLog::cursor() const
{
    if (!m_sequence) {
        return std::nullopt;
    }
    return ServiceLogCursor{m_sequence->log, m_sequence->next - 1};
}

void ServiceLog::startRange()
{
    m_firstPosition = endPosition() + 1;
    m_rangeStart = m_firstPosition;
    m_lines.clear();
}

qsizetype ServiceLog::appendLines(QByteArrayView text)
{
    qsizetype appended = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        const QByteArrayView line = text.sliced(start, end - start);
        if (!isBlank(line)) {
            m_lines.append(line);
            ++appended;
        }
        start = end + 1;
    }
    return appended;
}

ServiceLog::Change ServiceLog::replaceAll(QByteArrayView text, std::optional<ServiceLogSequence> sequence)
{
    LogText fresh;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        if (const QByteArrayView line = text.sliced(start, end - start); !isBlank(line)) {
            fresh.append(line);
        }
        start = end + 1;
    }
    m_sequence = std::move(sequence);
    if (fresh == m_lines) {
        return {};
    }
    startRange();
    m_lines = std::move(fresh);
    Change change;
    change.replaced = true;
    return change;
}

ServiceLog::Change ServiceLog::replace(QByteArrayView text)
{
    if (text.isEmpty()) {
        return {};
    }
    QByteArray storage;
    const QByteArrayView fetched = terminated(text, storage);

    // The usual case: the same log with lines added at its end.
    if (const qsizetype held = m_lines.prefixLengthIn(fetched); held >= 0) {
        Change change;
        change.appended = appendLines(fetched.sliced(held));
        return change;
    }

    // A log kept to a number of lines: the oldest went, new ones came. The
    // fetched log then starts with a line held further down, and from there
    // on repeats the held lines.
    const QByteArrayView firstLine = fetched.first(fetched.indexOf('\n'));
    int tries = 0;
    for (qsizetype i = 1; i < m_lines.size() && tries < maxContinuationTries; ++i) {
        if (m_lines.utf8(i) != firstLine) {
            continue;
        }
        ++tries;
        const qsizetype shared = m_lines.prefixLengthIn(fetched, i);
        if (shared < 0) {
            continue;
        }
        Change change;
        change.dropped = i;
        m_lines.removeFirst(i);
        m_firstPosition += i;
        change.appended = appendLines(fetched.sliced(shared));
        return change;
    }
    return replaceAll(fetched, std::nullopt);
}

ServiceLog::Change ServiceLog::apply(const ServiceLogUpdate& update)
{
    if (!update.sequence) {
        m_sequence.reset();
        return replace(QByteArrayView(update.text));
    }
    const ServiceLogSequence& sequence = *update.sequence;
    const QByteArrayView text(update.text);
    const Lines lines = countLines(text);
    const bool wholeLog = sequence.from == sequence.first;
    // Numbered lines are never blank, and the numbers must add up; a service
    // that breaks this is read the plain way from now on.
    if (lines.anyBlank || sequence.from + lines.count != sequence.next || sequence.first > sequence.from) {
        m_sequence.reset();
        if (wholeLog) {
            return replace(text);
        }
        Change change;
        change.needsFetch = true;
        return change;
    }

    const bool continues = m_sequence && m_sequence->log == sequence.log && sequence.from <= m_sequence->next;
    if (!continues) {
        if (!wholeLog) {
            Change change;
            change.needsFetch = true;
            return change;
        }
        if (text.isEmpty()) {
            // As with the plain form: an empty log keeps the lines held.
            m_sequence.reset();
            return {};
        }
        return replaceAll(text, sequence);
    }

    Change change;
    ServiceLogSequence& held = *m_sequence;
    if (sequence.next > held.next) {
        // Lines the app holds already come first in the text.
        qsizetype skip = held.next - sequence.from;
        qsizetype start = 0;
        while (skip-- > 0) {
            start = text.indexOf('\n', start) + 1;
        }
        change.appended = appendLines(text.sliced(start));
        held.next = sequence.next;
    }
    if (sequence.first > held.first) {
        const qsizetype dropped = std::min<qsizetype>(sequence.first - held.first, m_lines.size());
        m_lines.removeFirst(dropped);
        m_firstPosition += dropped;
        change.dropped = dropped;
        held.first = sequence.first;
    }
    return change;
}

} // namespace halvex
