/*
 * Logs and counts one device's ping records. Each counted reply adds its milliseconds to a running
 * sum, and finish compares the count with the threshold of two.
 */
#include "screens/devices/device_ping_tally.h"

namespace halvex {

DevicePingTally::DevicePingTally(QString ip, std::function<void(const QString&)> console)
    : m_ip(std::move(ip))
    , m_console(std::move(console))
{
}

void DevicePingTally::out(const QString& text) const
{
    m_console(u"[Ping] " + m_ip + u" - " + text);
}

void DevicePingTally::take(const PingRecord& record)
{
    if (record.summary) {
        // The closing record carries neither a reply nor an error.
        out(u"Summary: " + record.summary->toString());
        return;
    }
    // A record with neither a summary nor a response counts as a failed request.
    if (!record.response) {
        out(u"Failed: " + record.error.value_or(QString()));
        return;
    }
    out(u"Response: " + record.response->toString());
    const std::optional<qint64> ms = record.replyMilliseconds();
    // A response without a reply time is logged but not counted.
    if (!ms) {
        out(QStringLiteral("No reply in time (treating as failure)"));
        return;
    }
    ++m_counted;
    m_sumMs += *ms;
    out(u"Success: " + latencyText(*ms));
}

std::optional<int> DevicePingTally::averageMs() const
{
    if (m_counted == 0) {
        return std::nullopt;
    }
    // Integer division truncates, so replies of 10 and 11 ms average 10.
    return static_cast<int>(m_sumMs / m_counted);
}

PingStatus DevicePingTally::finish()
{
    const QString counted = QString::number(m_counted) + u'/' + QString::number(requestCount);
    // With three requests, 1/3 fails and 2/3 succeeds; once two replies are counted, averageMs
    // below always has a value.
    if (m_counted < 2) {
        out(u"Insufficient successful pings (" + counted + u"), marking as unreachable");
        return PingStatus::failed;
    }
    out(u"Success! Average ping: " + latencyText(*averageMs()) + u" from " + counted + u" attempts");
    return PingStatus::success;
}

PingStatus DevicePingTally::fail(const QString& error)
{
    out(u"Unexpected error: " + error);
    return PingStatus::failed;
}

} // namespace halvex
