/*
 * Default answers for the service: no diagnostics, no service version, and a log update that
 * ignores the cursor and carries the whole log as UTF-8.
 */
#include "services/vpn_service.h"

namespace halvex {

QCoro::Task<std::optional<QString>> VpnService::getDiagnostics()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> VpnService::getServiceVersion()
{
    co_return std::nullopt;
}

QCoro::Task<ServiceLogUpdate> VpnService::getLogUpdate(std::optional<ServiceLogCursor> cursor)
{
    Q_UNUSED(cursor);
    const QString text = co_await getLogs();
    co_return ServiceLogUpdate::whole(text.toUtf8());
}

} // namespace halvex
