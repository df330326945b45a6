#pragma once

#include "core/json.h"
#include "logs/service_log_update.h"

#include <QString>

#include <optional>

namespace halvex {

// The query that asks a service for the lines of its log after a cursor:
// "after=N&log=ID", its values encoded for a URL.
QString serviceLogQuery(const ServiceLogCursor& cursor);

// The log a reply of "/logs" or "/events" carries: its "data" text (absent or
// null counts as empty), and, when the reply numbers its lines ("log",
// "first", "next" and "from"), which lines those are. Throws FormatException
// when "data" is not text.
ServiceLogUpdate serviceLogUpdateFromReply(const Json& reply);

} // namespace halvex
