#pragma once

#include "platform/ping_runner.h"

#include <QList>
#include <QString>

#include <optional>

namespace halvex {

// The server indicator's states, in this order.
enum class ServerPingStatus
{
    idle,
    pinging,
    success,
    failed
};

struct ServerCheckResult
{
    ServerPingStatus status = ServerPingStatus::idle;
    std::optional<int> latencyMs;

    bool operator==(const ServerCheckResult&) const = default;
};

// What one finished check shows: the replies' times in whole milliseconds
// (truncated, so a reply under 1 ms counts as 0); fewer than two replies
// means unreachable, otherwise their average, truncated.
ServerCheckResult serverCheckResult(const QList<PingRecord>& records);

// The overlay address the server check pings: the lowest lighthouse address
// of the configuration; none without a configuration, for text that is not
// a JSON object, or when the document has no usable lighthouse.
std::optional<QString> serverAddress(const std::optional<QString>& configurationText);

} // namespace halvex
