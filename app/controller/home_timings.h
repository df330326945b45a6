#pragma once

#include <chrono>

namespace halvex {

// Every period and wait of the home page, in one place. Tests shorten them.
struct HomeTimings
{
    using ms = std::chrono::milliseconds;

    static constexpr ms defaultStatusRefresh{10000};
    static constexpr ms defaultLogsTabRefresh{2000};
    // While a connect is under way the service log is read this often, so a
    // handshake shows within about half a second instead of at the next
    // refresh.
    static constexpr ms defaultConnectingLogPoll{500};
    // The command line's connect waits as long by default.
    static constexpr ms defaultConnectingLogPollLimit{60000};
    static constexpr ms defaultAutoConnectReenable{10000};
    static constexpr ms defaultReconnectPause{1000};
    static constexpr ms defaultErrorStopPause{1000};
    static constexpr ms defaultTrayInitializeDelay{500};
    static constexpr ms defaultNetworkRefresh{10000};
    static constexpr ms defaultTrayRedrawInterval{500};

    // Refresh while another tab than the Logs tab is selected (status only).
    ms statusRefresh = defaultStatusRefresh;
    // Refresh while the Logs tab is selected (log fetch).
    ms logsTabRefresh = defaultLogsTabRefresh;
    // Zero switches the extra poll off.
    ms connectingLogPoll = defaultConnectingLogPoll;
    // An attempt that lasts longer is left to the normal refresh.
    ms connectingLogPollLimit = defaultConnectingLogPollLimit;
    // After a disconnect, the service's auto-connect comes back on this late.
    ms autoConnectReenable = defaultAutoConnectReenable;
    // Between the disconnect and the connect of a reconnect.
    ms reconnectPause = defaultReconnectPause;
    // After stopping the service before a connect from "Error".
    ms errorStopPause = defaultErrorStopPause;
    ms trayInitializeDelay = defaultTrayInitializeDelay;
    // Changes of the tray closer together than this are drawn together.
    ms trayRedrawInterval = defaultTrayRedrawInterval;
    // While connected, how often the tunnel table is read for the tray (only
    // where the page follows the network).
    ms networkRefresh = defaultNetworkRefresh;
};

} // namespace halvex
