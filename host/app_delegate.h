#pragma once

#include "platform/window_control.h"

namespace halvex {

// How the program as a whole behaves: it lives on when its last window
// closes, and a reopen request brings the main window forward.
class AppDelegate final
{
public:
    explicit AppDelegate(WindowControl& mainWindow);

    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Un-minimizes, shows, raises, activates and focuses the main window. The
    // app is not told: its pages only ever hid the window.
    bool applicationShouldHandleReopen();

private:
    WindowControl& m_mainWindow;
};

} // namespace halvex
