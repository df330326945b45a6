/*
 * Sends ICMP echo requests over one non-blocking Linux socket and routes each reply or error back
 * to the listener that asked for it. send takes a free sequence number and records a Pending entry
 * under it, holding steady and wall-clock send times. It then writes the packet built by
 * icmp::echoRequest. A QSocketNotifier runs readAll, which drains the socket, parses each
 * datagram, takes TTL and kernel arrival stamps from control messages and passes the result to
 * dispatch. dispatch matches it to one Pending entry, removes that entry and calls the listener
 * once.
 */
#include "platform/linux/icmp_echo_channel.h"

#include "core/errors.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <linux/net_tstamp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace halvex {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray payload()
{
    // 56 bytes, the classic size; the content only has to come back unchanged.
    QByteArray bytes(56, '\0');
    // The bytes run 0x10, 0x11 and on up to 0x47 across the 56 positions.
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0x10 + i);
    }
    return bytes;
}

QHostAddress addressOf(const sockaddr_storage& storage)
{
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    return address;
}

std::chrono::nanoseconds wallClockNow()
{
    // CLOCK_REALTIME is the clock the kernel's software receive stamps use, so the two can be
    // subtracted.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    // Scope ids do not come back on every reply.
    QHostAddress left = a;
    QHostAddress right = b;
    left.setScopeId(QString());
    right.setScopeId(QString());
    // TolerantConversion also lets an IPv4-mapped IPv6 address equal its plain IPv4 form.
    return left.isEqual(right, QHostAddress::TolerantConversion);
}

} // namespace

IcmpEchoChannel::IcmpEchoChannel(icmp::Family family, Kind kind)
    : m_family(family)
    , m_kind(kind)
{
    const int domain = family == icmp::Family::v4 ? AF_INET : AF_INET6;
    const int protocol = family == icmp::Family::v4 ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    const int type = kind == Kind::datagram ? SOCK_DGRAM : SOCK_RAW;
    // Non-blocking, so readAll can drain until EAGAIN; close-on-exec keeps the descriptor out of
    // child processes.
    m_fd = ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (m_fd < 0) {
        throw Exception(systemError(errno));
    }
    const int on = 1;
    // The round trip ends when the reply reached the machine, not when the
    // event loop came round to reading it: a busy loop (a screen being
    // built, a slow machine) would otherwise add its own delay to every
    // reply, and all targets would seem equally far. Unlike SO_TIMESTAMPNS,
    // this leaves out the stamp, rather than stamping the moment of reading,
    // while the kernel is still switching arrival stamps on.
    const int stamping = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
    ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPING, &stamping, sizeof stamping);
    // Every device of a long list is asked at once, and their replies come
    // back together: room for a thousand of them, where the system allows
    // it, so that none is dropped before the event loop reads them.
    const int receiveBuffer = 1024 * 1024;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (family == icmp::Family::v4) {
        // An IPv4 datagram socket strips the IP header, so the TTL arrives as a control message
        // and refusals go to the error queue. A raw IPv4 socket keeps the header, and parse reads
        // the TTL from it.
        if (kind == Kind::datagram) {
            ::setsockopt(m_fd, SOL_IP, IP_RECVERR, &on, sizeof on);
            ::setsockopt(m_fd, SOL_IP, IP_RECVTTL, &on, sizeof on);
        } else {
            // A raw ICMP socket sees all ICMP traffic, our own requests
            // included: keep only what we read.
            icmp_filter filter{};
            // Set bits in the filter block their type, so inverting the four wanted bits blocks
            // every other type, this socket's own echo requests included.
            filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED) |
                            (1U << ICMP_PARAMETERPROB));
            ::setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
    } else {
        ::setsockopt(m_fd, SOL_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
        // IPv6 sockets of either kind never deliver the IPv6 header, so the hop limit always comes
        // from IPV6_RECVHOPLIMIT.
        if (kind == Kind::datagram) {
            ::setsockopt(m_fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        } else {
            // A raw ICMPv6 socket sees all ICMPv6 traffic: keep only what we read.
            icmp6_filter filter;
            // After blocking everything, only the echo reply and the four error types that
            // errorText names are passed.
            ICMP6_FILTER_SETBLOCKALL(&filter);
            ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
            ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
            ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
            ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
            ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
            ::setsockopt(m_fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        }
    }
    // Raw sockets see every process's echo traffic; our identifier tells
    // ours apart. Datagram sockets get theirs from the kernel.
    m_identifier = static_cast<quint16>(QRandomGenerator::global()->bounded(1, 0x10000));
    // The starting sequence is random in 0..65535; from there it counts up and wraps within
    // quint16.
    m_nextSequence = static_cast<quint16>(QRandomGenerator::global()->bounded(0, 0x10000));
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &IcmpEchoChannel::readAll);
}

IcmpEchoChannel::~IcmpEchoChannel()
{
    // Deleted before the descriptor is closed, so the notifier never watches a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool IcmpEchoChannel::setHopLimit(int ttl)
{
    // The system call is skipped when the same value is asked for again. m_hopLimit starts at -1,
    // so the first non-negative value is always applied.
    if (ttl == m_hopLimit) {
        return true;
    }
    const int value = ttl;
    const int result = m_family == icmp::Family::v4
                           ? ::setsockopt(m_fd, SOL_IP, IP_TTL, &value, sizeof value)
                           : ::setsockopt(m_fd, SOL_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value);
    if (result != 0) {
        // m_hopLimit is left unchanged on failure, so the next send tries again.
        return false;
    }
    m_hopLimit = ttl;
    return true;
}

std::optional<quint16> IcmpEchoChannel::nextFreeSequence()
{
    // Each of the 65536 values is tried at most once, starting after the last one handed out. For
    // example, 65535 being pending wraps the counter to 0. Fails only when every number is
    // pending.
    for (int tries = 0; tries < 0x10000; ++tries) {
        const quint16 candidate = m_nextSequence++;
        if (!m_pending.contains(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::variant<quint16, QString>
IcmpEchoChannel::send(Listener& listener, int request, const QHostAddress& target, int ttl)
{
    const std::optional<quint16> sequence = nextFreeSequence();
    if (!sequence) {
        return QStringLiteral("Too many echo requests in flight");
    }
    if (!setHopLimit(ttl)) {
        return systemError(errno);
    }
    // Built once, on first use, and shared by every channel.
    static const QByteArray body = payload();
    const QByteArray packet = icmp::echoRequest(m_family, m_identifier, *sequence, body);

    sockaddr_storage destination{};
    socklen_t length = 0;
    if (m_family == icmp::Family::v4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&destination);
        in->sin_family = AF_INET;
        // toIPv4Address gives host byte order; sockaddr_in needs network order.
        in->sin_addr.s_addr = htonl(target.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&destination);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        bool numeric = false;
        const uint scope = target.scopeId().toUInt(&numeric);
        // A scope id that is not numeric, such as an interface name, leaves the scope at 0.
        in6->sin6_scope_id = numeric ? scope : 0;
        length = sizeof(sockaddr_in6);
    }
    // Both clocks are read right before sendto. The steady time gives the fallback round trip, and
    // the wall time is compared with kernel arrival stamps.
    m_pending.insert(*sequence, Pending{&listener, request, target, std::chrono::steady_clock::now(), wallClockNow()});
    const ssize_t sent = ::sendto(m_fd,
                                  packet.constData(),
                                  static_cast<size_t>(packet.size()),
                                  0,
                                  reinterpret_cast<const sockaddr*>(&destination),
                                  length);
    if (sent < 0) {
        // errno is saved before remove can overwrite it.
        const int error = errno;
        m_pending.remove(*sequence);
        return systemError(error);
    }
    return *sequence;
}

void IcmpEchoChannel::forget(const Listener& listener)
{
    // Drops every entry of that listener, so later replies for those entries find nothing in
    // dispatch and are ignored.
    m_pending.removeIf([&listener](const auto& entry) { return entry.value().listener == &listener; });
}

void IcmpEchoChannel::forget(quint16 sequence)
{
    m_pending.remove(sequence);
}

void IcmpEchoChannel::readAll()
{
    std::array<char, 2048> buffer{};
    std::array<char, 256> control{};
    // A socket that keeps failing must not hold the event loop.
    int failures = 0;
    while (failures < 16) {
        sockaddr_storage from{};
        iovec io{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        // The header is rebuilt on each pass because recvmsg overwrites msg_namelen and
        // msg_controllen.
        const ssize_t received = ::recvmsg(m_fd, &header, 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // A datagram socket reports a refused request as a pending error.
                ++failures;
                readErrorQueue();
                continue;
            }
            // EAGAIN means the socket is drained; the notifier fires again on new data.
            break;
        }
        // Only raw IPv4 sockets put the IP header in front of the ICMP message.
        const bool withIpHeader = m_family == icmp::Family::v4 && m_kind == Kind::raw;
        std::optional<icmp::Message> message =
            icmp::parse(m_family, QByteArrayView(buffer.data(), received), withIpHeader);
        if (!message) {
            continue;
        }
        std::optional<std::chrono::nanoseconds> arrivedAt;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            // With IP_RECVTTL on, the TTL control message arrives with type IP_TTL.
            if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL) ||
                (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
                int value = 0;
                std::memcpy(&value, CMSG_DATA(c), sizeof value);
                message->ttl = value;
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
                scm_timestamping stamps{};
                std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
                // ts[0] is the software stamp. An all-zero stamp means none was taken, and
                // arrivedAt stays empty.
                const timespec& software = stamps.ts[0];
                if (software.tv_sec != 0 || software.tv_nsec != 0) {
                    arrivedAt = std::chrono::seconds(software.tv_sec) + std::chrono::nanoseconds(software.tv_nsec);
                }
            }
        }
        dispatch(*message, addressOf(from), arrivedAt);
    }
    // Datagram sockets queue refusals separately, so the error queue is drained after every read
    // burst, even when no call failed.
    if (m_kind == Kind::datagram) {
        readErrorQueue();
    }
}

void IcmpEchoChannel::readErrorQueue()
{
    std::array<char, 2048> buffer{};
    std::array<char, 512> control{};
    for (;;) {
        sockaddr_storage destination{};
        iovec io{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &destination;
        header.msg_namelen = sizeof destination;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        const ssize_t received = ::recvmsg(m_fd, &header, MSG_ERRQUEUE);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Fewer than 8 bytes cannot reach the request's sequence field.
        if (received < 8) {
            continue;
        }
        // The queue hands back the request that was refused.
        icmp::Message message;
        message.kind = icmp::Message::Kind::error;
        // Bytes 6 and 7 are the returned request's sequence, big-endian: 0x01 and 0x2c give 300.
        message.sequence = static_cast<quint16>(static_cast<quint8>(buffer[6]) << 8 | static_cast<quint8>(buffer[7]));
        // For error-queue messages, msg_name holds the destination of the refused request, which
        // dispatch checks against the pending target.
        message.originalDestination = addressOf(destination);
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
                sock_extended_err error{};
                std::memcpy(&error, CMSG_DATA(c), sizeof error);
                const bool fromIcmp = error.ee_origin == SO_EE_ORIGIN_ICMP || error.ee_origin == SO_EE_ORIGIN_ICMP6;
                const std::optional<QString> icmpText =
                    fromIcmp ? icmp::errorText(m_family, error.ee_type, error.ee_code) : std::nullopt;
                // A known ICMP type and code gives errorText's wording; any other error, a local
                // one for instance, gives the errno text.
                message.errorText = icmpText.value_or(systemError(static_cast<int>(error.ee_errno)));
            }
        }
        // Queue entries without a recognised error control message are skipped.
        if (message.errorText.isEmpty()) {
            continue;
        }
        // from is left empty; errors are matched through originalDestination instead.
        dispatch(message, {});
    }
}

void IcmpEchoChannel::dispatch(const icmp::Message& message,
                               const QHostAddress& from,
                               std::optional<std::chrono::nanoseconds> arrivedAt)
{
    // Only raw sockets check the identifier, since a datagram socket's identifier is set by the
    // kernel.
    if (m_kind == Kind::raw && message.identifier != m_identifier) {
        return;
    }
    const auto found = m_pending.constFind(message.sequence);
    if (found == m_pending.cend()) {
        return;
    }
    // Copied out because remove below erases the entry before the listener is called.
    const Pending pending = found.value();
    if (message.kind == icmp::Message::Kind::echoReply) {
        // A reply from another host that carries a matching sequence is ignored, and the entry
        // keeps waiting.
        if (!sameHost(from, pending.target)) {
            return;
        }
        const auto waited = std::chrono::steady_clock::now() - pending.sentAt;
        auto time = std::chrono::duration_cast<std::chrono::microseconds>(waited);
        if (arrivedAt) {
            // A wall clock set back or forward meanwhile gives a time no
            // reply can have; the steady clock's, longer but sure, then stands.
            const auto stamped = *arrivedAt - pending.sentAtWallClock;
            // Example: sent at wall time 10.000 s, kernel stamp 10.012 s, read 30 ms later by the
            // steady clock. The stamped 12 ms is within 0..30 ms, so 12 ms is reported.
            if (stamped >= std::chrono::nanoseconds::zero() && stamped <= waited) {
                time = std::chrono::duration_cast<std::chrono::microseconds>(stamped);
            }
        }
        // Removed before the callback, so a listener that sends or forgets from inside it sees the
        // entry already gone.
        m_pending.remove(message.sequence);
        pending.listener->onEchoReply(pending.request, time, from, message.ttl);
        return;
    }
    // An error with no quoted destination is matched by sequence alone.
    if (message.originalDestination && !sameHost(*message.originalDestination, pending.target)) {
        return;
    }
    m_pending.remove(message.sequence);
    pending.listener->onEchoError(pending.request, message.errorText);
}

} // namespace halvex
