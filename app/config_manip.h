#pragma once

// The configuration steps run before each connection, the import defaults and
// the public device merge. Every step takes the document as compact JSON text
// and a log callback, returns JSON text, and on failure logs one line and
// returns its input unchanged, so one broken step never stops the others.

#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace halvex {

class HostResolver;

using LogCallback = std::function<void(const QString&)>;

// Limits of the static host steps.
inline constexpr std::chrono::milliseconds staticHostLookupLimit{5000};
inline constexpr std::chrono::milliseconds probeLookupLimit{1000};
inline constexpr std::chrono::milliseconds probeSilenceLimit{1000};
inline constexpr std::chrono::milliseconds probeAttemptLimit{1000};
inline constexpr int probeAttempts = 3;
inline constexpr int defaultNebulaPort = 4242;

// What the static host steps look names up with and how long they wait.
// Tests shorten the limits and script the resolver.
struct StaticHostOptions
{
    HostResolver* resolver = nullptr; // null: the system resolver
    std::chrono::milliseconds lookupLimit = staticHostLookupLimit;
    std::chrono::milliseconds pingLookupLimit = probeLookupLimit;
    std::chrono::milliseconds pingSilenceLimit = probeSilenceLimit;
    std::chrono::milliseconds attemptLimit = probeAttemptLimit;
    int attempts = probeAttempts;

    HostResolver& hostResolver() const;
};

// Import: a copy of the top-level mapping with the five Nebula sections added
// where missing or null. Throws FormatException when `document` is not a mapping.
Json setYAMLDefaults(const Json& document);

// The connect-time sequence: exit node, DNS, firewall, relays, static host
// resolution and probing, strictly in that order. Never fails.
QCoro::Task<QString> applyAllConfigProcessing(QString text,
                                              std::optional<QString> exitNode,
                                              LogCallback log,
                                              StaticHostOptions options = {});

QString applyExitNodeConfig(const QString& text, const std::optional<QString>& exitNode, const LogCallback& log);
// Reads the cached device list.
QString applyDNSAddresses(const QString& text, const LogCallback& log);
// Reads the allowed devices.
QString applyFirewallRules(const QString& text, const LogCallback& log);
// Reads the relay preference.
QString applyRelaySettings(const QString& text, const LogCallback& log);

QCoro::Task<QString> resolveStaticHostDNS(QString text, LogCallback log, StaticHostOptions options = {});
QCoro::Task<QString> validateStaticHosts(QString text, LogCallback log, StaticHostOptions options = {});

// Rewrites the topology (relays, lighthouses, static hosts, exit nodes,
// lighthouse names, DNS) from the lighthouse's device list.
QString applyPublicDevicesConfig(const QString& text, const DeviceList& devices, const LogCallback& log);

// "host:port" -> {host, port}; a bracketed IPv6 host loses its brackets and a
// missing port is "4242". The port is not checked.
std::pair<QString, QString> splitHostPort(const QString& endpoint);

// Whether an IPv4 address lies inside an IPv4 network in CIDR notation.
// Anything unparsable, or IPv6, gives false.
bool isIpInCidr(const QString& address, const QString& network);

// Sends the 17-byte probe datagram to `endpoint` and waits for any datagram
// back. Fails with an Exception when the endpoint is unusable or silent.
QCoro::Task<void> pingNebula(QString endpoint, StaticHostOptions options = {});

} // namespace halvex
