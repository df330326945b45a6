#pragma once

namespace halvex {

class VpnService;

// Hands out the one service client of the run.
class VpnServiceFactory final
{
public:
    VpnServiceFactory() = delete;

    // The shared DesktopVpnService, created on first use with the production
    // settings. It is a child of the application object and lives until that
    // is destroyed; the caller does not own it. Needs a QCoreApplication.
    static VpnService* createService();
};

} // namespace halvex
