#include "document/ip_literal.h"

#include <QRegularExpression>

namespace halvex {

std::optional<QHostAddress> parseIpLiteral(const QString& text)
{
    if (text.contains(QLatin1Char(':'))) {
        QHostAddress address;
        if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol) {
            return address;
        }
        return std::nullopt;
    }
    static const QRegularExpression dottedQuad(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    QHostAddress address;
    if (dottedQuad.match(text).hasMatch() && address.setAddress(text) &&
        address.protocol() == QAbstractSocket::IPv4Protocol) {
        return address;
    }
    return std::nullopt;
}

QByteArray ipAddressBytes(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
        }
        return bytes;
    }
    const Q_IPV6ADDR value = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(value.c), 16);
}

QString endpointText(const QHostAddress& address, const QString& port)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QStringLiteral("[") + address.toString() + QStringLiteral("]:") + port;
    }
    return address.toString() + QLatin1Char(':') + port;
}

QString endpointText(const QString& hostName, const QString& port)
{
    return hostName + QLatin1Char(':') + port;
}

} // namespace halvex
