/*
 * Writes the stored use-relays switch into the relay section. When the section is missing, it is
 * created with an empty relay list and am_relay false. An existing section keeps its relays and
 * am_relay. Any exception, including a relay section that is not a mapping, returns the text
 * unchanged.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include "services/config_service.h"

namespace halvex {

QString applyRelaySettings(const QString& text, const LogCallback& log)
{
    try {
        const bool useRelays = ConfigService::loadUseRelays();
        Json document = decodeDocument(text);
        if (memberOrNull(document, "relay") == nullptr) {
            document["relay"] = Json{{"am_relay", false}, {"relays", Json::array()}, {"use_relays", useRelays}};
        } else {
            Json& relay = document["relay"];
            requireMapping(relay, QStringLiteral("relay"));
            // Only use_relays changes here; the relay list already in the section is left as it
            // is.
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
