#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace halvex {

// An IPv4 address in dotted-quad form or an IPv6 address literal (without
// brackets); nothing for host names and for the loose forms ("127.1",
// "0x7f000001") that would otherwise read as addresses.
std::optional<QHostAddress> parseIpLiteral(const QString& text);

// The address bytes in network order: 4 for IPv4, 16 for IPv6.
QByteArray ipAddressBytes(const QHostAddress& address);

// An endpoint as written back into the document: "host:port", with an IPv6
// address in brackets.
QString endpointText(const QHostAddress& address, const QString& port);
QString endpointText(const QString& hostName, const QString& port);

} // namespace halvex
