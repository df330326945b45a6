/*
 * Turns a finished ping's records into the status and latency the server indicator shows, and
 * extracts the address to ping from the configuration text.
 */
#include "screens/vpn/server_check.h"

#include "core/json.h"

#include "services/tessarine_service.h"

namespace halvex {

ServerCheckResult serverCheckResult(const QList<PingRecord>& records)
{
    QList<qint64> kept;
    for (const PingRecord& record : records) {
        if (const std::optional<qint64> milliseconds = record.replyMilliseconds()) {
            kept << *milliseconds;
        }
    }
    // Example: replies of 20 and 25 ms give success with latency 22 (45 / 2, truncated), while a
    // single reply gives failed with no latency.
    if (kept.size() < 2) {
        return {ServerPingStatus::failed, std::nullopt};
    }
    qint64 sum = 0;
    for (const qint64 value : std::as_const(kept)) {
        sum += value;
    }
    return {ServerPingStatus::success, static_cast<int>(sum / kept.size())};
}

std::optional<QString> serverAddress(const std::optional<QString>& configurationText)
{
    if (!configurationText) {
        return std::nullopt;
    }
    // Any exception from parsing or from the lighthouse lookup yields no address instead of
    // leaving this function.
    try {
        const Json document = Json::parse(configurationText->toStdString());
        if (!document.is_object()) {
            return std::nullopt;
        }
        return TessarineService::getLowestLighthouseIP(document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace halvex
