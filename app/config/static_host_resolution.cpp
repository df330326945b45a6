/*
 * Rewrites the static_host_map of a configuration so that each host-name endpoint becomes an
 * address endpoint, keeping the name when lookup fails. resolveStaticHosts walks the map and calls
 * chooseAddress for each name. It records every name endpoint per overlay IP under
 * tsrn_static_host_hostnames. resolveStaticHostDNS wraps it so that any exception is logged and
 * the input text comes back unchanged. appendOnce and listHolds keep the lists free of duplicates.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/ip_literal.h"
#include "document/json_text.h"

#include "platform/host_resolver.h"

namespace halvex {

namespace {

void appendOnce(Json& list, const QString& entry)
{
    // Entries are compared as JSON strings, so only an exact text match counts as a duplicate.
    const std::string text = entry.toStdString();
    for (const Json& existing : list) {
        if (existing == text) {
            return;
        }
    }
    list.push_back(text);
}

bool listHolds(const Json& list, const QString& entry)
{
    const std::string text = entry.toStdString();
    for (const Json& existing : list) {
        if (existing == text) {
            return true;
        }
    }
    return false;
}

// Picks the address Nebula gets for a host name now. Answers inside the
// overlay come from a tunnel DNS that is still up and would loop the tunnel
// through itself.
QCoro::Task<QHostAddress>
chooseAddress(QString name, std::optional<QString> overlayRange, LogCallback log, StaticHostOptions options)
{
    // A lookup failure is not caught here. It reaches resolveStaticHosts, which then keeps the
    // host name.
    QList<QHostAddress> answers = co_await options.hostResolver().lookup(name, options.lookupLimit);
    if (overlayRange) {
        const qsizetype before = answers.size();
        // IPv6 answers are never removed, since isIpInCidr gives false for anything but IPv4.
        answers.removeIf([&](const QHostAddress& answer) { return isIpInCidr(answer.toString(), *overlayRange); });
        if (answers.size() < before) {
            log(QStringLiteral("Ignored ") + QString::number(before - answers.size()) +
                QStringLiteral(" tessarine overlay answer(s) for ") + name +
                QStringLiteral(" (tunnel DNS still active?)"));
        }
    }
    for (const QHostAddress& answer : answers) {
        if (answer.protocol() == QAbstractSocket::IPv4Protocol) {
            co_return answer;
        }
    }
    if (answers.isEmpty()) {
        throw Exception(QStringLiteral("DNS returned no address for the domain"));
    }
    co_return answers.first();
}

QCoro::Task<QString> resolveStaticHosts(QString text, LogCallback log, StaticHostOptions options)
{
    Json document = decodeDocument(text);
    const Json* map = memberOrNull(document, "static_host_map");
    if (map != nullptr) {
        requireMapping(*map, QStringLiteral("static_host_map"));
    }
    // An absent or empty map returns the input text itself, not a re-encoded copy.
    if (map == nullptr || map->empty()) {
        log(QStringLiteral("No static hosts to resolve DNS"));
        co_return text;
    }

    log(QStringLiteral("Resolving DNS for static host entries..."));
    std::optional<QString> overlayRange;
    if (const Json* range = memberOrNull(document, "tsrn_ip_range")) {
        // The range must be text. When the member is absent, no answers are filtered.
        requireText(*range, QStringLiteral("tsrn_ip_range"));
        overlayRange = jsonAsText(*range);
    }

    // Work on a copy: the document's map is rewritten entry by entry below.
    const Json staticHosts = *map;
    Json hostnames = Json::object();
    for (const auto& [overlayIpKey, endpoints] : staticHosts.items()) {
        const std::string overlayIpStd = overlayIpKey; // items() keys do not outlive the loop step
        const QString overlayIp = QString::fromStdString(overlayIpStd);
        requireList(endpoints, QStringLiteral("static_host_map entry ") + overlayIp);
        Json resolved = Json::array();
        for (const Json& element : endpoints) {
            const auto [host, port] = splitHostPort(jsonAsText(element));
            // IP literals are only reformatted through endpointText and deduplicated. They are
            // neither looked up nor recorded as host names.
            if (const auto literal = parseIpLiteral(host)) {
                appendOnce(resolved, endpointText(*literal, port));
                continue;
            }
            const QString nameEndpoint = endpointText(host, port);
            // The name endpoint is recorded whether or not the lookup below succeeds.
            if (!hostnames.contains(overlayIpStd)) {
                hostnames[overlayIpStd] = Json::array();
            }
            appendOnce(hostnames[overlayIpStd], nameEndpoint);
            try {
                const QHostAddress address = co_await chooseAddress(host, overlayRange, log, options);
                const QString chosen = endpointText(address, port);
                // Two names that resolve to the same address and port give one entry; the second
                // is only logged.
                if (listHolds(resolved, chosen)) {
                    log(QStringLiteral("DNS Resolved ") + host + QStringLiteral(" to ") + address.toString() +
                        QStringLiteral(" (duplicate, skipping)"));
                } else {
                    resolved.push_back(chosen.toStdString());
                    log(QStringLiteral("DNS Resolved ") + host + QStringLiteral(" to ") + address.toString());
                }
            } catch (const std::exception& e) {
                // On failure the name endpoint stays in the list, so the entry still has a
                // destination for Nebula to resolve.
                appendOnce(resolved, nameEndpoint);
                log(QStringLiteral("Failed to get DNS record for ") + host + QStringLiteral(": ") + errorText(e) +
                    QStringLiteral(". Keeping the hostname so nebula can resolve it at runtime"));
            }
        }
        // The list ends up empty only when the entry had no elements, and the map entry is then
        // left as it was.
        if (!resolved.empty()) {
            document["static_host_map"][overlayIpStd] = std::move(resolved);
        } else {
            log(QStringLiteral("No usable destination for ") + overlayIp +
                QStringLiteral(", keeping the original entries"));
        }
    }

    // Written even when empty, so a hostname record from an earlier run never survives unchanged.
    document["tsrn_static_host_hostnames"] = hostnames;
    if (!hostnames.empty()) {
        log(QStringLiteral("Kept ") + QString::number(hostnames.size()) +
            QStringLiteral(" hostname-backed static host(s) for runtime DNS rechecks"));
    }
    log(QStringLiteral("DNS resolution completed for static hosts"));
    co_return encodeJson(document);
}

} // namespace

QCoro::Task<QString> resolveStaticHostDNS(QString text, LogCallback log, StaticHostOptions options)
{
    try {
        co_return co_await resolveStaticHosts(text, log, options);
    } catch (const std::exception& e) {
        // Any failure, such as undecodable text or a map that is not a mapping, returns the
        // configuration exactly as it came in.
        log(QStringLiteral("Error resolving static host DNS: ") + errorText(e));
        co_return text;
    }
}

} // namespace halvex
