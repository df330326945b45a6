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
    // is destroyed or releaseService() ends it; the caller does not own it.
    // Needs a QCoreApplication.
    static VpnService* createService();

    // A client of its own for one command of the command line, which deletes
    // it: like the shared one, without the pause the desktop app takes before
    // it first asks for the service, which only delays a command someone typed.
    static VpnService* createCommandLineService();

    // Ends the shared client, if there is one, while the application still
    // runs: its connections close while the event loop can tidy up after them.
    static void releaseService();
};

} // namespace halvex
