#include "config_manip.h"

namespace halvex {

QCoro::Task<QString>
applyAllConfigProcessing(QString text, std::optional<QString> exitNode, LogCallback log, StaticHostOptions options)
{
    // Each step fences its own failures, so the document always flows through
    // all six; the stored document is never touched here.
    QString processed = applyExitNodeConfig(text, exitNode, log);
    processed = applyDNSAddresses(processed, log);
    processed = applyFirewallRules(processed, log);
    processed = applyRelaySettings(processed, log);
    processed = co_await resolveStaticHostDNS(processed, log, options);
    processed = co_await validateStaticHosts(processed, log, options);
    co_return processed;
}

} // namespace halvex
