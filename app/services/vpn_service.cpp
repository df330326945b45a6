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

} // namespace halvex
