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
    if (!record.response) {
        out(u"Failed: " + record.error.value_or(QString()));
        return;
    }
    out(u"Response: " + record.response->toString());
    const std::optional<std::chrono::microseconds> time = record.response->time;
    const std::optional<qint64> ms = time ? std::optional<qint64>(time->count() / 1000) : std::nullopt;
    if (!ms || *ms < 1) {
        out(u"Invalid ping time: " + (ms ? QString::number(*ms) : QStringLiteral("none")) +
            u"ms (treating as failure)");
        return;
    }
    ++m_counted;
    m_sumMs += *ms;
    out(u"Success: " + QString::number(*ms) + u"ms");
}

std::optional<int> DevicePingTally::averageMs() const
{
    if (m_counted == 0) {
        return std::nullopt;
    }
    return static_cast<int>(m_sumMs / m_counted);
}

PingStatus DevicePingTally::finish()
{
    const QString counted = QString::number(m_counted) + u'/' + QString::number(requestCount);
    if (m_counted < 2) {
        out(u"Insufficient successful pings (" + counted + u"), marking as unreachable");
        return PingStatus::failed;
    }
    out(u"Success! Average ping: " + QString::number(*averageMs()) + u"ms from " + counted + u" attempts");
    return PingStatus::success;
}

PingStatus DevicePingTally::fail(const QString& error)
{
    out(u"Unexpected error: " + error);
    return PingStatus::failed;
}

} // namespace halvex
