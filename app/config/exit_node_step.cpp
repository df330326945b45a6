/*
 * Writes the chosen exit node into tsrn_config_via_ip, or removes that key when none is chosen.
 * Any exception is logged and the text is returned unchanged.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

namespace halvex {

QString applyExitNodeConfig(const QString& text, const std::optional<QString>& exitNode, const LogCallback& log)
{
    try {
        Json document = decodeDocument(text);
        // An absent value, an empty one and "nil" in any letter case (for example "NIL") all count
        // as no exit node, and each of them clears the key.
        if (exitNode && !exitNode->isEmpty() && exitNode->compare(QStringLiteral("nil"), Qt::CaseInsensitive) != 0) {
            document["tsrn_config_via_ip"] = exitNode->toStdString();
            log(QStringLiteral("Applying exit node configuration: ") + *exitNode);
        } else {
            document.erase("tsrn_config_via_ip");
            log(QStringLiteral("No exit node configured, using default routing"));
        }
        return encodeJson(document);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error applying exit node config: ") + errorText(e));
        return text;
    }
}

} // namespace halvex
