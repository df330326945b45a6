/*
 * Pings one target through a shared IcmpEchoChannel, sending one request per interval up to the
 * settings' count. Each request owns a slot in m_requests, indexed by send order, holding its
 * sequence, its deadline and, once settled, its record. Replies, errors, send failures and
 * timeouts fill slots through settle or expire. flush then delivers records strictly in send order
 * and finishes with the summary after the last one.
 */
#include "platform/linux/socket_ping_run.h"

namespace halvex {

using Clock = std::chrono::steady_clock;

SocketPingRun::SocketPingRun(IcmpEchoChannel& channel, const QHostAddress& target, const PingSettings& settings)
    : m_channel(&channel)
    , m_target(target)
    , m_settings(settings)
    , m_startedAt(Clock::now())
{
    // qMax keeps a negative count from becoming a huge size.
    m_requests.reserve(static_cast<size_t>(qMax(0, settings.count)));
    m_sendTimer.setInterval(settings.interval);
    m_expiryTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &SocketPingRun::sendNext);
    connect(&m_expiryTimer, &QTimer::timeout, this, &SocketPingRun::expire);
    // The first request leaves from the event loop, so a listener connected
    // right after start() hears every record.
    QTimer::singleShot(0, this, [this] {
        // With a count of zero, flush has nothing to deliver and finishes at once with a summary
        // of zeros.
        if (m_settings.count <= 0) {
            flush();
            return;
        }
        sendNext();
        if (!isDone() && static_cast<int>(m_requests.size()) < m_settings.count) {
            m_sendTimer.start();
        }
    });
}

SocketPingRun::~SocketPingRun()
{
    if (m_channel) {
        // The cast picks the overload that removes this run as a listener, as opposed to
        // forgetting one sequence.
        m_channel->forget(static_cast<const IcmpEchoChannel::Listener&>(*this));
    }
}

void SocketPingRun::sendNext()
{
    if (isDone() || static_cast<int>(m_requests.size()) >= m_settings.count) {
        m_sendTimer.stop();
        return;
    }
    if (!m_channel) {
        fail(QStringLiteral("The ICMP socket closed"));
        return;
    }
    const int index = static_cast<int>(m_requests.size());
    // The slot is added before sending; index is its position, which the channel passes back to
    // onEchoReply and onEchoError.
    m_requests.push_back(Request{std::nullopt, Clock::now() + m_settings.timeout, std::nullopt});
    const std::variant<quint16, QString> sent = m_channel->send(*this, index, m_target, m_settings.ttl);
    if (const auto* error = std::get_if<QString>(&sent)) {
        settle(index, PingRecord::failure(*error));
    } else {
        m_requests[static_cast<size_t>(index)].sequence = std::get<quint16>(sent);
    }
    if (static_cast<int>(m_requests.size()) >= m_settings.count) {
        m_sendTimer.stop();
    }
    scheduleExpiry();
}

void SocketPingRun::scheduleExpiry()
{
    std::optional<Clock::time_point> earliest;
    for (const Request& request : m_requests) {
        if (!request.record && (!earliest || request.deadline < *earliest)) {
            earliest = request.deadline;
        }
    }
    if (!earliest) {
        m_expiryTimer.stop();
        return;
    }
    // duration_cast truncates, so one millisecond is added to be sure the deadline has passed when
    // expire runs: 2.4 ms left becomes 2 + 1 = 3 ms, and an overdue deadline waits 1 ms.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - Clock::now());
    m_expiryTimer.start(std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
}

void SocketPingRun::expire()
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < m_requests.size(); ++i) {
        Request& request = m_requests[i];
        // An overdue slot gets a reply record with no sender, hop limit or time; its sequence,
        // when it has one, is passed to the channel's forget.
        if (!request.record && request.deadline <= now) {
            if (request.sequence && m_channel) {
                m_channel->forget(*request.sequence);
            }
            const int sequence = request.sequence.value_or(0);
            request.record = PingRecord::reply({sequence, std::nullopt, std::nullopt, std::nullopt});
        }
    }
    // One flush after all overdue slots are filled, not one per slot.
    flush();
    if (!isDone()) {
        scheduleExpiry();
    }
}

void SocketPingRun::onEchoReply(int request,
                                std::chrono::microseconds time,
                                const QHostAddress& from,
                                std::optional<int> ttl)
{
    ++m_received;
    const int sequence = m_requests[static_cast<size_t>(request)].sequence.value_or(0);
    settle(request, PingRecord::reply({sequence, from, ttl, time}));
}

void SocketPingRun::onEchoError(int request, const QString& error)
{
    settle(request, PingRecord::failure(error));
}

void SocketPingRun::settle(int request, PingRecord record)
{
    Request& entry = m_requests[static_cast<size_t>(request)];
    // The first outcome for a slot stands; any later one for the same slot is dropped.
    if (entry.record) {
        return;
    }
    entry.record = std::move(record);
    flush();
    if (!isDone()) {
        scheduleExpiry();
    }
}

void SocketPingRun::flush()
{
    while (m_delivered < static_cast<int>(m_requests.size()) && m_requests[static_cast<size_t>(m_delivered)].record) {
        // Copied before delivery because the listener may destroy the run and m_requests with it.
        const PingRecord record = *m_requests[static_cast<size_t>(m_delivered)].record;
        ++m_delivered;
        // A listener may destroy the run from inside this signal.
        QPointer<SocketPingRun> self(this);
        deliver(record);
        if (!self) {
            return;
        }
    }
    // m_delivered equals count only once every slot has been delivered in order; the summary
    // counts replies received and the time since construction.
    if (m_delivered == m_settings.count && !isDone()) {
        m_expiryTimer.stop();
        const auto total = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_startedAt);
        finish({m_settings.count, m_received, total});
    }
}

} // namespace halvex
