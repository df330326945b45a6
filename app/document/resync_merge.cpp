#include "document/resync_merge.h"

#include "core/errors.h"
#include "document/json_text.h"
#include "document/yaml_to_json.h"

namespace halvex {

namespace {

constexpr const char* resyncKeys[] = {
    "lighthouse",
    "static_host_map",
    "tsrn_config_endpoint",
    "tsrn_local_dns_address",
    "tsrn_https_insecure",
    "tsrn_ip_range",
    "tsrn_dns_addresses",
};

} // namespace

QString mergeResyncedConfig(const QString& storedJson, const QString& incomingYaml, const LogCallback& log)
{
    log(QStringLiteral("Merging new config with existing config..."));
    Json existing = decodeJson(storedJson);
    requireMapping(existing, QStringLiteral("The stored configuration"));
    // Through JSON text and back, so the new values have exactly the form a
    // stored document has.
    const Json incoming = decodeJson(encodeJson(yamlToJson(incomingYaml.toStdString())));
    requireMapping(incoming, QStringLiteral("The new configuration"));

    for (const char* key : resyncKeys) {
        const auto it = incoming.find(key);
        if (it != incoming.end()) {
            existing[key] = *it;
            log(QStringLiteral("Updated property: ") + QString::fromUtf8(key));
        }
    }

    const auto relay = incoming.find("relay");
    if (relay != incoming.end() && relay->is_object() && relay->contains("relays")) {
        auto existingRelay = existing.find("relay");
        if (existingRelay == existing.end() || !existingRelay->is_object()) {
            existing["relay"] = Json::object();
        }
        existing["relay"]["relays"] = (*relay)["relays"];
        log(QStringLiteral("Updated property: relay.relays"));
    }

    QString merged = encodeJson(existing);
    log(QStringLiteral("Config merge completed"));
    return merged;
}

} // namespace halvex
