#pragma once

#include "platform/linux/icmp_echo_channel.h"
#include "platform/ping_runner.h"

#include <QPointer>
#include <QTimer>

#include <vector>

namespace halvex {

// A run over a shared ICMP socket: sends one request per interval, gives each
// its own wait, and hands out the records in request order.
class SocketPingRun final : public PingRun, private IcmpEchoChannel::Listener
{
    Q_OBJECT

public:
    SocketPingRun(IcmpEchoChannel& channel, const QHostAddress& target, const PingSettings& settings);
    ~SocketPingRun() override;

private:
    struct Request
    {
        std::optional<quint16> sequence;
        std::chrono::steady_clock::time_point deadline;
        std::optional<PingRecord> record;
    };

    void sendNext();
    void expire();
    void settle(int request, PingRecord record);
    void flush();
    void scheduleExpiry();

    void
    onEchoReply(int request, std::chrono::microseconds time, const QHostAddress& from, std::optional<int> ttl) override;
    void onEchoError(int request, const QString& error) override;

    QPointer<IcmpEchoChannel> m_channel;
    QHostAddress m_target;
    PingSettings m_settings;
    std::vector<Request> m_requests;
    int m_delivered = 0;
    int m_received = 0;
    std::chrono::steady_clock::time_point m_startedAt;
    QTimer m_sendTimer;
    QTimer m_expiryTimer;
};

} // namespace halvex
