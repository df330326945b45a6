// The kernel's socket tables (/proc/net/tcp and tcp6) as the source of who listens where.

#include "platform/loopback_listeners.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace halvex {

namespace {

constexpr int listenState = 0x0A;

// "0100007F:6B13": each 32-bit word of the address as it lies in memory,
// printed as a number of this machine, then the port as a number.
bool readEndpoint(const QByteArray& text, bool ipv6, Q_IPV6ADDR& address, quint16& port)
{
    const qsizetype digits = ipv6 ? 32 : 8;
    if (text.size() != digits + 5 || text.at(digits) != ':') {
        return false;
    }
    Q_IPV6ADDR bytes{};
    for (qsizetype word = 0; word < digits / 8; ++word) {
        bool ok = false;
        const quint32 value = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok) {
            return false;
        }
        std::memcpy(&bytes[static_cast<int>(ipv6 ? word * 4 : 12)], &value, 4);
    }
    if (!ipv6) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
    }
    bool ok = false;
    port = static_cast<quint16>(text.mid(digits + 1).toUInt(&ok, 16));
    address = bytes;
    return ok;
}

Q_IPV6ADDR asMapped(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return QHostAddress(QStringLiteral("::ffff:") + address.toString()).toIPv6Address();
    }
    return address.toIPv6Address();
}

bool sameAddress(const Q_IPV6ADDR& a, const Q_IPV6ADDR& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

LoopbackListeners loopbackListeners(const QHostAddress& address, quint16 port)
{
    const Q_IPV6ADDR wanted = asMapped(address);
    const bool wantedIsV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    // What else takes connections to the address: its family's wildcard, and
    // for IPv4 also the IPv6 wildcard (which may take IPv4 as well).
    QList<Q_IPV6ADDR> takers{
        wanted, asMapped(wantedIsV4 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6))};
    if (wantedIsV4) {
        takers.append(QHostAddress(QHostAddress::AnyIPv6).toIPv6Address());
    }

    LoopbackListeners result;
    for (const bool ipv6 : {false, true}) {
        QFile table(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) {
            if (ipv6 && !table.exists()) {
                continue; // no IPv6 on this machine
            }
            result.problem = QStringLiteral("Cannot tell which program listens on the service's port: ") +
                             table.fileName() + QStringLiteral(" cannot be read");
            return result;
        }
        // Read whole: a file of /proc tells no size, so Qt cannot tell its end.
        const QList<QByteArray> lines = table.readAll().split('\n');
        for (qsizetype line = 1; line < lines.size(); ++line) { // after the column titles
            const QList<QByteArray> fields = lines.at(line).simplified().split(' ');
            if (fields.size() < 8) {
                continue;
            }
            Q_IPV6ADDR local{};
            quint16 localPort = 0;
            bool ok = false;
            const int state = fields.at(3).toInt(&ok, 16);
            if (!ok || state != listenState || !readEndpoint(fields.at(1), ipv6, local, localPort) ||
                localPort != port) {
                continue;
            }
            if (std::none_of(takers.cbegin(), takers.cend(), [&local](const Q_IPV6ADDR& taker) {
                    return sameAddress(local, taker);
                })) {
                continue;
            }
            const uint owner = fields.at(7).toUInt(&ok);
            if (ok) {
                result.owners.append(owner);
            }
        }
    }
    return result;
}

} // namespace halvex
