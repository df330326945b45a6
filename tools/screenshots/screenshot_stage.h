#pragma once

#include "scripted_ping_runner.h"
#include "scripted_vpn_service.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace halvex {
class HomeScreen;
class VpnHomePageState;
} // namespace halvex

namespace halvex::screenshots {

// One main window's worth of app for one screenshot: the real controller and
// home screen over a scripted service, a scripted ping runner and a settings
// file of its own in a temporary folder (the user's own settings are never
// touched).
class ScreenshotStage final
{
public:
    static constexpr QSize windowSize{450, 700};

    ScreenshotStage();
    ~ScreenshotStage();

    ScriptedVpnService& service() { return *m_service; }
    ScriptedPingRunner& pingRunner() { return m_pingRunner; }
    VpnHomePageState& controller() { return *m_controller; }
    HomeScreen& screen() { return *m_screen; }

    // A sample configuration in the store, as an import leaves it.
    static void storeConfiguration();

    // Builds the controller and the screen, shows the window and starts the
    // controller.
    void start();
    // Starts and waits for the tabs.
    bool startReady();
    void selectTab(int index);
    // Runs the event loop until `done` holds or `limitMs` passed.
    static bool waitUntil(const std::function<bool()>& done, int limitMs = 5000);
    // Lets animations (slides, ripples) end.
    static void settle(int ms = 400);

    QImage grab();

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<ScriptedVpnService> m_service;
    ScriptedPingRunner m_pingRunner;
    std::unique_ptr<VpnHomePageState> m_controller;
    std::unique_ptr<QWidget> m_window;
    HomeScreen* m_screen = nullptr;
};

} // namespace halvex::screenshots
