/*
 * Builds and reads ICMP echo packets for IPv4 and ICMPv6. echoRequest lays out the 8-byte header
 * and payload, then writes the checksum last. parse turns a received datagram into a Message:
 * either an echo reply, or an error carrying the identifier, sequence and destination of the
 * request it quotes. errorText names the error types parse accepts. Multi-byte fields are read and
 * written big-endian.
 */
#include "platform/linux/icmp_packet.h"

#include <QtEndian>

namespace halvex::icmp {

namespace {

constexpr int headerSize = 8;
constexpr quint8 echoRequestV4 = 8;
constexpr quint8 echoReplyV4 = 0;
constexpr quint8 echoRequestV6 = 128;
constexpr quint8 echoReplyV6 = 129;
constexpr int ipv6HeaderSize = 40;

quint8 byteAt(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]);
}

quint16 word(QByteArrayView bytes, qsizetype at)
{
    // Bytes 0x12 and 0x34 give 0x1234.
    return static_cast<quint16>(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1));
}

} // namespace

quint16 checksum(QByteArrayView bytes)
{
    quint32 sum = 0;
    qsizetype i = 0;
    // Internet checksum: 16-bit big-endian words are summed in 32 bits.
    for (; i + 1 < bytes.size(); i += 2) {
        sum += word(bytes, i);
    }
    if (i < bytes.size()) {
        // An odd last byte counts as the high half of a word padded with zero.
        sum += static_cast<quint32>(byteAt(bytes, i)) << 8;
    }
    while (sum >> 16) {
        // Carries are folded back in, so 0x1fffe becomes 0xffff, and its complement is 0.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<quint16>(~sum);
}

QByteArray echoRequest(Family family, quint16 identifier, quint16 sequence, QByteArrayView payload)
{
    QByteArray packet(headerSize, '\0');
    packet[0] = static_cast<char>(family == Family::v4 ? echoRequestV4 : echoRequestV6);
    // The identifier goes at bytes 4-5 and the sequence at bytes 6-7; bytes 1-3 stay zero for now.
    qToBigEndian(identifier, packet.data() + 4);
    qToBigEndian(sequence, packet.data() + 6);
    packet.append(payload);
    // Summed while the checksum field is still zero, then written into bytes 2-3.
    qToBigEndian(checksum(packet), packet.data() + 2);
    return packet;
}

// Returns nullopt for any type not listed, and parse drops such messages.
std::optional<QString> errorText(Family family, int type, int code)
{
    if (family == Family::v4) {
        if (type == 3) {
            switch (code) {
            case 0:
                return QStringLiteral("Destination Net Unreachable");
            case 1:
                return QStringLiteral("Destination Host Unreachable");
            case 2:
                return QStringLiteral("Destination Protocol Unreachable");
            case 3:
                return QStringLiteral("Destination Port Unreachable");
            case 4:
                return QStringLiteral("Frag needed");
            case 9:
            case 10:
            case 13:
                return QStringLiteral("Communication administratively prohibited");
            default:
                // A code not listed keeps its number: code 5 gives "Destination Unreachable, code
                // 5".
                return QStringLiteral("Destination Unreachable, code ") + QString::number(code);
            }
        }
        if (type == 11) {
            // Any nonzero code reads as reassembly time exceeded.
            return code == 0 ? QStringLiteral("Time to live exceeded")
                             : QStringLiteral("Frag reassembly time exceeded");
        }
        if (type == 12) {
            return QStringLiteral("Parameter problem");
        }
        return std::nullopt;
    }
    switch (type) {
    case 1:
        switch (code) {
        case 0:
            return QStringLiteral("Destination unreachable: No route");
        case 1:
            return QStringLiteral("Destination unreachable: Administratively prohibited");
        case 3:
            return QStringLiteral("Destination unreachable: Address unreachable");
        case 4:
            return QStringLiteral("Destination unreachable: Port unreachable");
        default:
            return QStringLiteral("Destination unreachable: code ") + QString::number(code);
        }
    case 2:
        return QStringLiteral("Packet too big");
    case 3:
        return QStringLiteral("Time exceeded: Hop limit");
    case 4:
        return QStringLiteral("Parameter problem");
    default:
        return std::nullopt;
    }
}

std::optional<Message> parse(Family family, QByteArrayView datagram, bool withIpHeader)
{
    std::optional<int> ttl;
    if (withIpHeader) {
        if (datagram.size() < 20) {
            return std::nullopt;
        }
        // The low nibble of byte 0 counts 32-bit words, so 0x45 gives a 20-byte header.
        const int ipHeader = (byteAt(datagram, 0) & 0x0f) * 4;
        if (ipHeader < 20 || datagram.size() < ipHeader) {
            return std::nullopt;
        }
        // The TTL is at byte 8 of the IPv4 header.
        ttl = byteAt(datagram, 8);
        datagram = datagram.sliced(ipHeader);
    }
    if (datagram.size() < headerSize) {
        return std::nullopt;
    }
    const int type = byteAt(datagram, 0);
    const int code = byteAt(datagram, 1);
    const quint8 replyType = family == Family::v4 ? echoReplyV4 : echoReplyV6;
    if (type == replyType && code == 0) {
        Message message;
        message.identifier = word(datagram, 4);
        message.sequence = word(datagram, 6);
        message.ttl = ttl;
        return message;
    }

    const std::optional<QString> text = errorText(family, type, code);
    if (!text) {
        return std::nullopt;
    }
    // The error quotes the start of the request it is about.
    QByteArrayView quoted = datagram.sliced(headerSize);
    std::optional<QHostAddress> destination;
    if (family == Family::v4) {
        if (quoted.size() < 20) {
            return std::nullopt;
        }
        const int quotedHeader = (byteAt(quoted, 0) & 0x0f) * 4;
        // The quote must hold the whole IP header plus the 8 echo header bytes, and its protocol
        // byte at offset 9 must be 1, ICMP.
        if (quotedHeader < 20 || quoted.size() < quotedHeader + headerSize || byteAt(quoted, 9) != 1) {
            return std::nullopt;
        }
        // The destination address sits at bytes 16-19 of the quoted IPv4 header.
        destination = QHostAddress(qFromBigEndian<quint32>(quoted.data() + 16));
        quoted = quoted.sliced(quotedHeader);
    } else {
        // The IPv6 header is a fixed 40 bytes; its next-header byte 6 must be 58, ICMPv6, and the
        // destination starts at byte 24.
        if (quoted.size() < ipv6HeaderSize + headerSize || byteAt(quoted, 6) != 58) {
            return std::nullopt;
        }
        destination = QHostAddress(reinterpret_cast<const quint8*>(quoted.data() + 24));
        quoted = quoted.sliced(ipv6HeaderSize);
    }
    const quint8 requestType = family == Family::v4 ? echoRequestV4 : echoRequestV6;
    // Only errors about echo requests pass. Identifier and sequence are taken from the quoted
    // request, not from the error header.
    if (byteAt(quoted, 0) != requestType) {
        return std::nullopt;
    }
    Message message;
    message.kind = Message::Kind::error;
    message.identifier = word(quoted, 4);
    message.sequence = word(quoted, 6);
    message.errorText = *text;
    message.originalDestination = destination;
    return message;
}

} // namespace halvex::icmp
