/*
 * Parses lines of ping's text output into typed lines, and feeds them to a reader that settles
 * requests by sequence number. parsePingOutputLine tries the reply, no-answer, error and summary
 * patterns in turn; anything else stays "other". PingOutputReader holds settled records in a map
 * and releases them only as an unbroken run from the next expected sequence. A reply that arrives
 * early therefore waits until the gap before it fills. The summary line settles everything still
 * open and appends the closing record.
 */
#include "platform/ping_output.h"

#include <QRegularExpression>

#include <cmath>

namespace halvex {

namespace {

std::chrono::microseconds microsecondsOf(QStringView milliseconds)
{
    // The text is in milliseconds and is rounded to whole microseconds, so "0.045" becomes 45.
    return std::chrono::microseconds(std::llround(milliseconds.toDouble() * 1000.0));
}

std::optional<QHostAddress> addressOf(QStringView text)
{
    // A link-local IPv6 reply carries its interface after '%'.
    QHostAddress address;
    if (address.setAddress(text.toString())) {
        return address;
    }
    return std::nullopt;
}

} // namespace

PingOutputLine parsePingOutputLine(QStringView line)
{
    static const QRegularExpression reply(QStringLiteral(
        R"(^\d+ bytes from (\S+?):? icmp_seq=(\d+)(?: ttl=(\d+))?(?: time[=<]([\d.]+) ms)?(\s*\(DUP!\))?)"));
    static const QRegularExpression noAnswer(QStringLiteral(R"(^no answer yet for icmp_seq=(\d+))"));
    static const QRegularExpression error(QStringLiteral(R"(^From (\S+?):? icmp_seq=(\d+) (.+)$)"));
    static const QRegularExpression summary(
        QStringLiteral(R"(^(\d+) packets transmitted, (\d+) (?:packets )?received(?:.*time (\d+)ms)?)"));

    PingOutputLine parsed;
    const QString text = line.trimmed().toString();
    if (const auto m = reply.match(text); m.hasMatch()) {
        if (m.capturedLength(5) > 0) {
            return parsed; // a duplicate of a reply already counted
        }
        parsed.kind = PingOutputLine::Kind::reply;
        parsed.from = addressOf(m.capturedView(1));
        parsed.seq = m.capturedView(2).toInt();
        if (m.capturedLength(3) > 0) {
            parsed.ttl = m.capturedView(3).toInt();
        }
        if (m.capturedLength(4) > 0) {
            parsed.time = microsecondsOf(m.capturedView(4));
        }
        return parsed;
    }
    if (const auto m = noAnswer.match(text); m.hasMatch()) {
        parsed.kind = PingOutputLine::Kind::noAnswer;
        parsed.seq = m.capturedView(1).toInt();
        return parsed;
    }
    if (const auto m = error.match(text); m.hasMatch()) {
        parsed.kind = PingOutputLine::Kind::error;
        parsed.from = addressOf(m.capturedView(1));
        parsed.seq = m.capturedView(2).toInt();
        parsed.errorText = m.captured(3).trimmed();
        return parsed;
    }
    if (const auto m = summary.match(text); m.hasMatch()) {
        parsed.kind = PingOutputLine::Kind::summary;
        parsed.transmitted = m.capturedView(1).toInt();
        parsed.received = m.capturedView(2).toInt();
        if (m.capturedLength(3) > 0) {
            // The statistics give whole milliseconds, stored as microseconds, so "time 2003ms"
            // becomes 2003000.
            parsed.total = std::chrono::milliseconds(m.capturedView(3).toLongLong());
        }
        return parsed;
    }
    return parsed;
}

QList<PingRecord> PingOutputReader::feed(QStringView line)
{
    if (m_summarized) {
        return {};
    }
    const PingOutputLine parsed = parsePingOutputLine(line);
    switch (parsed.kind) {
    case PingOutputLine::Kind::reply:
        // A seq below m_next has already been released, and one already in the map is settled, so
        // a late or repeated line cannot add a second record.
        if (parsed.seq >= m_next && !m_settled.contains(parsed.seq)) {
            m_settled.insert(parsed.seq, PingRecord::reply({parsed.seq, parsed.from, parsed.ttl, parsed.time}));
        }
        return takeSettled();
    case PingOutputLine::Kind::error:
        if (parsed.seq >= m_next && !m_settled.contains(parsed.seq)) {
            m_settled.insert(parsed.seq, PingRecord::failure(parsed.errorText));
        }
        return takeSettled();
    case PingOutputLine::Kind::summary: {
        // Whatever is still open by now has timed out.
        for (int seq = m_next; seq <= parsed.transmitted; ++seq) {
            if (!m_settled.contains(seq)) {
                m_settled.insert(seq, PingRecord::reply({seq, std::nullopt, std::nullopt, std::nullopt}));
            }
        }
        QList<PingRecord> records = takeSettled();
        records.append(PingRecord::closing({parsed.transmitted, parsed.received, parsed.total}));
        // From here feed returns nothing, so lines after the statistics are ignored.
        m_summarized = true;
        return records;
    }
    case PingOutputLine::Kind::noAnswer:
        // Not settled yet: a late reply may still come within the wait.
    case PingOutputLine::Kind::other:
        return {};
    }
    return {};
}

QList<PingRecord> PingOutputReader::takeSettled()
{
    QList<PingRecord> records;
    // With m_next at 1 and the map holding 1, 2 and 4, this releases 1 and 2, leaves m_next at 3
    // and keeps 4 waiting.
    while (m_settled.contains(m_next)) {
        records.append(m_settled.take(m_next));
        ++m_next;
    }
    return records;
}

} // namespace halvex
