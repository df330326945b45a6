/*
 * Orders address texts and picks lighthouse and DNS addresses from the network document and the
 * device list. _ipSortKey turns a text into the bytes of a parsed IP literal, and compareIPs
 * orders texts by those keys. sortByAddress applies that order stably, so every list the public
 * methods return starts at the lowest address.
 */
#include "core/errors.h"
#include "document/ip_literal.h"
#include "document/json_text.h"

#include "services/tessarine_service.h"

#include <algorithm>

namespace halvex {

std::optional<QByteArray> TessarineService::_ipSortKey(const QString& text)
{
    const auto address = parseIpLiteral(text.trimmed());
    if (!address) {
        return std::nullopt;
    }
    return ipAddressBytes(*address);
}

int TessarineService::compareIPs(const QString& a, const QString& b)
{
    const auto keyA = _ipSortKey(a);
    const auto keyB = _ipSortKey(b);
    // Texts without a key sort after every address, and among themselves by plain string
    // comparison.
    if (!keyA && !keyB) {
        return a.compare(b);
    }
    if (!keyA) {
        return 1;
    }
    if (!keyB) {
        return -1;
    }
    // Keys of different length are never compared byte by byte; the shorter key sorts first, which
    // puts a 4-byte key ahead of a 16-byte one.
    if (keyA->size() != keyB->size()) {
        return int(keyA->size() - keyB->size());
    }
    for (qsizetype i = 0; i < keyA->size(); ++i) {
        const int difference = int(quint8(keyA->at(i))) - int(quint8(keyB->at(i)));
        if (difference != 0) {
            return difference;
        }
    }
    return 0;
}

namespace {

void sortByAddress(QStringList& texts)
{
    // A stable sort keeps equal entries, such as the same address written twice, in their input
    // order.
    std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
        return TessarineService::compareIPs(a, b) < 0;
    });
}

} // namespace

QStringList TessarineService::sortedLighthouseHosts(const Json& document)
{
    QStringList hosts;
    const Json* lighthouse = memberOrNull(document, "lighthouse");
    if (lighthouse == nullptr) {
        return hosts;
    }
    // An absent lighthouse or hosts gives an empty list, but a member of the wrong kind throws.
    requireMapping(*lighthouse, QStringLiteral("lighthouse"));
    const Json* hostList = memberOrNull(*lighthouse, "hosts");
    if (hostList == nullptr) {
        return hosts;
    }
    requireList(*hostList, QStringLiteral("lighthouse.hosts"));
    for (const Json& host : *hostList) {
        const QString text = jsonAsText(host);
        if (!text.isEmpty()) {
            hosts.append(text);
        }
    }
    sortByAddress(hosts);
    return hosts;
}

std::optional<QString> TessarineService::getLowestLighthouseIP(const Json& document)
{
    const QStringList hosts = sortedLighthouseHosts(document);
    if (hosts.isEmpty()) {
        return std::nullopt;
    }
    return hosts.first();
}

QStringList TessarineService::getLighthouseDNSIPs(const Json& document)
{
    // Takes at most the two lowest hosts, fewer when the document lists fewer.
    return sortedLighthouseHosts(document).mid(0, 2);
}

QStringList TessarineService::getHalvexNodeDNSIPs(const DeviceList& devices)
{
    QStringList addresses;
    for (const Json& device : devices) {
        if (!device.is_object()) {
            continue;
        }
        const auto node = device.find("halvexNode");
        // Only a positive integer halvexNode counts; unsigned and signed values are read
        // separately so a large unsigned value is not misread, and booleans, floats or strings
        // such as "1" do not qualify.
        const bool isServerNode =
            node != device.end() && node->is_number_integer() &&
            (node->is_number_unsigned() ? node->get<std::uint64_t>() > 0 : node->get<std::int64_t>() > 0);
        if (!isServerNode) {
            continue;
        }
        const QString text = memberText(device, "ip");
        if (!text.isEmpty()) {
            addresses.append(text);
        }
    }
    sortByAddress(addresses);
    // The list is sorted before it is cut, so the two lowest addresses are the ones kept.
    return addresses.mid(0, 2);
}

} // namespace halvex
