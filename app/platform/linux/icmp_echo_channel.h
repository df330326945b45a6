#pragma once

#include "platform/linux/icmp_packet.h"

#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

class QSocketNotifier;

namespace halvex {

// One ICMP socket of one address family that any number of pingers share:
// each request gets a sequence number of its own, and replies and errors are
// matched back by sequence number, identifier and address.
class IcmpEchoChannel final : public QObject
{
    Q_OBJECT

public:
    // A datagram socket needs net.ipv4.ping_group_range to hold the process's
    // group; a raw socket needs CAP_NET_RAW.
    enum class Kind
    {
        datagram,
        raw
    };

    // Who hears about the requests it sent.
    class Listener
    {
    public:
        virtual void
        onEchoReply(int request, std::chrono::microseconds time, const QHostAddress& from, std::optional<int> ttl) = 0;
        virtual void onEchoError(int request, const QString& error) = 0;

    protected:
        ~Listener() = default;
    };

    // Throws Exception with the system's reason when the socket cannot be opened.
    IcmpEchoChannel(icmp::Family family, Kind kind);
    ~IcmpEchoChannel() override;

    icmp::Family family() const { return m_family; }
    Kind kind() const { return m_kind; }
    qsizetype pendingCount() const { return m_pending.size(); }

    // Sends request number `request` of `listener` to `target` with this
    // hop limit: its sequence number, or the system's reason for refusing it.
    std::variant<quint16, QString> send(Listener& listener, int request, const QHostAddress& target, int ttl);
    // Stops matching anything for `listener`.
    void forget(const Listener& listener);
    void forget(quint16 sequence);

private:
    struct Pending
    {
        Listener* listener = nullptr;
        int request = 0;
        QHostAddress target;
        std::chrono::steady_clock::time_point sentAt;
        // The same moment on the clock the kernel stamps arrivals with.
        std::chrono::nanoseconds sentAtWallClock{};
    };

    void readAll();
    void readErrorQueue();
    // `arrivedAt`: when the kernel received the datagram (wall clock), when it says.
    void dispatch(const icmp::Message& message,
                  const QHostAddress& from,
                  std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);
    std::optional<quint16> nextFreeSequence();
    bool setHopLimit(int ttl);

    icmp::Family m_family;
    Kind m_kind;
    int m_fd = -1;
    quint16 m_identifier = 0;
    quint16 m_nextSequence = 0;
    int m_hopLimit = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<quint16, Pending> m_pending;
};

} // namespace halvex
