#pragma once

#include "platform/ping_runner.h"
#include "services/tessarine_service.h"

#include <chrono>

class QWidget;

namespace halvex {

class Clipboard;
class PingRunner;
class VpnHomePageState;

// The tabs' own periods; tests shorten them.
struct ScreenTimings
{
    // The VPN tab's server check while connected and in the foreground.
    std::chrono::milliseconds serverCheckPeriod{10000};
    // The Devices tab's poll of the service's tunnel table.
    std::chrono::milliseconds tunnelPollPeriod{5000};
};

// What every tab page is built from.
//
// A page reads the controller's getters when it is built and again on every
// VpnHomePageState::stateChanged(), and changes things only by calling the
// controller's operations; it keeps no copy of the controller's state. Its
// own state (a running ping, a fetched list, a search text) lives in the page
// and dies with it: the home screen builds a page when its tab comes into
// view and deletes it once the tab has left the view, so a page starts
// afresh every time its tab is selected again.
struct TabPageContext
{
    VpnHomePageState& controller;
    // One runner for the whole app: it serves every page's pings at once.
    PingRunner& pingRunner;
    // For copy actions; none where the app runs without a clipboard.
    Clipboard* clipboard = nullptr;
    // Where the device list is asked for (tests point it at their own server).
    NatsFetchSettings natsFetch = {};
    ScreenTimings timings = {};
    // How every ping of the tabs runs: 3 requests 1 s apart, 2 s wait, TTL 255.
    PingSettings ping = {};
};

// Builds the page of tab `index` (VpnHomePageState::vpnTab … configTab) as a
// child of `parent`. Each tab's page is constructed here and nowhere else.
QWidget* createTabPage(int index, const TabPageContext& context, QWidget* parent);

} // namespace halvex
