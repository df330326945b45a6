/*
 * Parses host:port endpoint texts and tests IPv4 addresses against CIDR networks for the static
 * host steps. hostResolver picks the resolver those steps look names up with.
 */
#include "config_manip.h"
#include "document/ip_literal.h"

#include "platform/host_resolver.h"

namespace halvex {

HostResolver& StaticHostOptions::hostResolver() const
{
    // A null resolver in the options means the system resolver, so default options need no setup.
    return resolver != nullptr ? *resolver : systemHostResolver();
}

std::pair<QString, QString> splitHostPort(const QString& endpoint)
{
    const QString text = endpoint.trimmed();
    const QString defaultPort = QString::number(defaultNebulaPort);

    // A bracketed host needs at least one character inside. "[::1]:51820" gives {"::1", "51820"},
    // and "[::1]" gets the default port. "[]" falls through to the plain-text rules.
    const qsizetype closing = text.indexOf(QLatin1Char(']'));
    if (text.startsWith(QLatin1Char('[')) && closing >= 2) {
        const QString host = text.mid(1, closing - 1);
        const QString rest = text.mid(closing + 1);
        if (rest.startsWith(QLatin1Char(':')) && rest.size() > 1) {
            return {host, rest.mid(1)};
        }
        return {host, defaultPort};
    }

    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // With no colon, a leading or trailing colon, or more than one colon, the whole text stays the
    // host. So bare "fe80::1" and "host:" both get the default port.
    if (colon <= 0 || colon == text.size() - 1 || colon != text.indexOf(QLatin1Char(':'))) {
        return {text, defaultPort};
    }
    return {text.left(colon), text.mid(colon + 1)};
}

bool isIpInCidr(const QString& address, const QString& network)
{
    const QStringList parts = network.split(QLatin1Char('/'));
    if (parts.size() != 2) {
        return false;
    }
    bool isNumber = false;
    int remainingBits = parts[1].trimmed().toInt(&isNumber);
    if (!isNumber || remainingBits < 0 || remainingBits > 32) {
        return false;
    }
    const auto networkAddress = parseIpLiteral(parts[0].trimmed());
    const auto candidate = parseIpLiteral(address);
    if (!networkAddress || !candidate || networkAddress->protocol() != QAbstractSocket::IPv4Protocol ||
        candidate->protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    const QByteArray networkBytes = ipAddressBytes(*networkAddress);
    const QByteArray candidateBytes = ipAddressBytes(*candidate);
    for (int i = 0; remainingBits > 0; ++i) {
        const int bits = std::min(remainingBits, 8);
        const auto mask = quint8(0xFF << (8 - bits));
        if ((quint8(networkBytes[i]) & mask) != (quint8(candidateBytes[i]) & mask)) {
            return false;
        }
        remainingBits -= bits;
    }
    return true;
}

} // namespace halvex
