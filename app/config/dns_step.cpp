/*
 * Sets tsrn_dns_addresses in the configuration document, trying sources in a fixed order. First
 * come the halvex node addresses from the cached public device list. Next is any value already in
 * the document, and last the lighthouse addresses read from the document itself. When no source
 * applies, or anything throws, the original text comes back unchanged, so later steps still
 * receive a usable document.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include "services/config_service.h"
#include "services/tessarine_service.h"

namespace halvex {

QString applyDNSAddresses(const QString& text, const LogCallback& log)
{
    try {
        Json document = decodeDocument(text);
        const QStringList serverNodes = TessarineService::getHalvexNodeDNSIPs(ConfigService::loadCachedPublicDevices());
        // Cached node addresses override any existing value. They are joined with commas, so two
        // nodes become a single "A,B" string.
        if (!serverNodes.isEmpty()) {
            const QString joined = serverNodes.join(QLatin1Char(','));
            document["tsrn_dns_addresses"] = joined.toStdString();
            log(QStringLiteral("DNS addresses from halvex nodes: ") + joined);
            return encodeJson(document);
        }
        const QString existing = memberText(document, "tsrn_dns_addresses");
        if (!existing.isEmpty()) {
            log(QStringLiteral("No cached halvex node found, keeping existing DNS addresses: ") + existing);
            // The original text is returned rather than a re-encoded document, so nothing in it
            // changes.
            return text;
        }
        // Lighthouses are the fallback only when there is neither a cached device list result nor
        // an existing value.
        const QStringList lighthouses = TessarineService::getLighthouseDNSIPs(document);
        if (!lighthouses.isEmpty()) {
            const QString joined = lighthouses.join(QLatin1Char(','));
            document["tsrn_dns_addresses"] = joined.toStdString();
            log(QStringLiteral("No cached device list, bootstrapping DNS from lighthouses: ") + joined);
            return encodeJson(document);
        }
        log(QStringLiteral("No halvex node DNS addresses known, DNS will be left untouched"));
        return text;
    } catch (const std::exception& e) {
        log(QStringLiteral("Error applying DNS addresses: ") + errorText(e));
        return text;
    }
}

} // namespace halvex
