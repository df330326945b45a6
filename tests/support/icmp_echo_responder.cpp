/*
 * Replies to IPv4 echo requests from a raw ICMP socket, with delays taken in turn from a script,
 * after turning the kernel's own replies off. The constructor does this only inside a
 * PrivateNetwork and with a non-empty script. readRequests runs whenever the socket notifier
 * fires, and the destructor turns the kernel's replies back on.
 */
#include "support/icmp_echo_responder.h"

#include "support/private_network.h"

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::test {

namespace {

bool setKernelEchoIgnored(bool ignored)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
    return file.open(QIODevice::WriteOnly) && file.write(ignored ? "1" : "0") == 1;
}

// Internet checksum: big-endian 16-bit words are summed, an odd last byte is padded with zero,
// carries are folded back in, and the result is inverted; a sum of 0x1fffe folds to 0xffff and
// yields 0.
quint16 checksum(const QByteArray& bytes)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<quint32>(static_cast<quint8>(bytes[i]) << 8 | static_cast<quint8>(bytes[i + 1]));
    }
    if (bytes.size() % 2 != 0) {
        sum += static_cast<quint32>(static_cast<quint8>(bytes.back())) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<quint16>(~sum);
}

} // namespace

IcmpEchoResponder::IcmpEchoResponder(QList<std::optional<std::chrono::milliseconds>> delays)
    : m_delays(std::move(delays))
{
    if (!PrivateNetwork::isInside() || m_delays.isEmpty() || !setKernelEchoIgnored(true)) {
        return;
    }
    m_fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
        setKernelEchoIgnored(false);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &IcmpEchoResponder::readRequests);
}

IcmpEchoResponder::~IcmpEchoResponder()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
        setKernelEchoIgnored(false);
    }
}

void IcmpEchoResponder::readRequests()
{
    char buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length <= 0) {
            return;
        }
        // Raw IPv4 sockets deliver the IP header too. Its low nibble counts 32-bit words, so a
        // value of 5 means the ICMP message starts at byte 20.
        const int header = (buffer[0] & 0x0f) * 4;
        if (length < header + 8 || static_cast<quint8>(buffer[header]) != 8) {
            continue; // not an echo request
        }
        // The request is counted before the drop check, so a script of {10ms, none} answers
        // requests 0, 2 and 4 and drops 1 and 3.
        const std::optional<std::chrono::milliseconds> delay = m_delays[m_seen % m_delays.size()];
        ++m_seen;
        if (!delay) {
            continue;
        }
        // Keeps the identifier, sequence and data, sets type 0 and zeroes the checksum field
        // before the checksum is computed over the whole message.
        QByteArray reply(buffer + header, static_cast<qsizetype>(length - header));
        reply[0] = 0;
        reply[2] = 0;
        reply[3] = 0;
        qToBigEndian(checksum(reply), reply.data() + 2);
        QTimer::singleShot(*delay, Qt::PreciseTimer, this, [this, reply, from] {
            ::sendto(m_fd,
                     reply.constData(),
                     static_cast<size_t>(reply.size()),
                     0,
                     reinterpret_cast<const sockaddr*>(&from),
                     sizeof from);
        });
    }
}

} // namespace halvex::test
