/*
 * Rebuilds the firewall's inbound and outbound rule lists from the stored allowed-device choices
 * and the document's lighthouse names. A missing firewall section gets a default with drop actions
 * and conntrack timeouts. An existing section keeps its other keys; only the two rule lists are
 * replaced. Any exception, including a malformed section or name, leaves the text unchanged.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include "services/config_service.h"

namespace halvex {

namespace {

// Nebula matches `host` against the name in the peer's certificate.
Json rule(const std::string& proto, const std::string& host)
{
    // Every rule opens all ports; only the protocol and the host name differ.
    return Json{{"port", "any"}, {"proto", proto}, {"host", host}};
}

Json defaultFirewall()
{
    return Json{{"conntrack", Json{{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
                {"inbound", Json::array()},
                {"outbound", Json::array()},
                {"inbound_action", "drop"},
                {"outbound_action", "drop"}};
}

} // namespace

QString applyFirewallRules(const QString& text, const LogCallback& log)
{
    try {
        const AllowedDevices allowed = ConfigService::loadAllowedDevices();
        Json document = decodeDocument(text);
        if (memberOrNull(document, "firewall") == nullptr) {
            document["firewall"] = defaultFirewall();
        }
        Json& firewall = document["firewall"];
        // A firewall member that exists but is not a mapping throws here, and the whole step is
        // abandoned.
        requireMapping(firewall, QStringLiteral("firewall"));

        // Anyone may ping this machine; lighthouses and the allowed devices may
        // open connections to it; nobody else.
        Json inbound = Json::array({rule("icmp", "any")});
        if (const Json* names = memberOrNull(document, "tsrn_lighthouse_names")) {
            requireList(*names, QStringLiteral("tsrn_lighthouse_names"));
            for (const Json& name : *names) {
                // A lighthouse name that is not text throws, which abandons the step instead of
                // skipping that one name.
                requireText(name, QStringLiteral("A lighthouse name"));
                inbound.push_back(rule("any", name.get<std::string>()));
            }
        }
        int allowedCount = 0;
        // Only entries set to true add a rule, and allowedCount counts just those. With three
        // stored devices of which two are allowed, the log reads "2 devices allowed".
        for (const auto& [name, isAllowed] : allowed.entries()) {
            if (isAllowed) {
                inbound.push_back(rule("any", name.toStdString()));
                ++allowedCount;
            }
        }

        firewall["inbound"] = std::move(inbound);
        // Any existing outbound rules are discarded in favour of this single allow-all rule.
        firewall["outbound"] = Json::array({rule("any", "any")});
        log(QStringLiteral("Updated firewall rules: ") + QString::number(allowedCount) +
            QStringLiteral(" devices allowed"));
        return encodeJson(document);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error applying firewall rules: ") + errorText(e));
        return text;
    }
}

} // namespace halvex
