#include "config/json_text.h"
#include "config_manip.h"
#include "core/errors.h"

#include "services/config_service.h"

namespace halvex {

QString applyRelaySettings(const QString& text, const LogCallback& log)
{
    try {
        const bool useRelays = ConfigService::loadUseRelays();
        Json document = decodeJson(text);
        if (!document.is_object()) {
            throw FormatException(QStringLiteral("The configuration must be a mapping, not ") + jsonKindName(document));
        }
        if (memberOrNull(document, "relay") == nullptr) {
            document["relay"] = Json{{"am_relay", false}, {"relays", Json::array()}, {"use_relays", useRelays}};
        } else {
            Json& relay = document["relay"];
            if (!relay.is_object()) {
                throw FormatException(QStringLiteral("relay must be a mapping, not ") + jsonKindName(relay));
            }
            relay["use_relays"] = useRelays;
        }
        log(QStringLiteral("Relay settings: use_relays=") +
            (useRelays ? QStringLiteral("true") : QStringLiteral("false")));
        return encodeJson(document);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error applying relay settings: ") + errorText(e));
        return text;
    }
}

} // namespace halvex
