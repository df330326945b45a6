#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

// Building and reading ICMP echo messages, for IPv4 and IPv6.
namespace halvex::icmp {

enum class Family
{
    v4,
    v6
};

// The Internet checksum (RFC 1071).
quint16 checksum(QByteArrayView bytes);

// An echo request with its checksum filled in (the kernel recomputes it for
// IPv6 and for datagram sockets).
QByteArray echoRequest(Family family, quint16 identifier, quint16 sequence, QByteArrayView payload);

// What a received datagram means to a pinger.
struct Message
{
    enum class Kind
    {
        echoReply,
        error
    };

    Kind kind = Kind::echoReply;
    quint16 identifier = 0;
    quint16 sequence = 0;
    // The hop limit the reply arrived with, when the datagram carries it.
    std::optional<int> ttl;
    // For an error: what went wrong, and where the refused request was going.
    QString errorText;
    std::optional<QHostAddress> originalDestination;
};

// Reads one datagram from an ICMP socket. IPv4 raw sockets hand over the IP
// header in front (`withIpHeader`). Anything that is neither an echo reply
// nor an error about one of our echo requests gives none.
std::optional<Message> parse(Family family, QByteArrayView datagram, bool withIpHeader);

// The wording of an ICMP error type and code; none for a type that is no error.
std::optional<QString> errorText(Family family, int type, int code);

} // namespace halvex::icmp
