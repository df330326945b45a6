#pragma once

// The home screen over the real controller: the controller fixture (the
// scriptable loopback service, a temporary settings file) plus the real ping
// runner and a themed window of the main window's size, shown offscreen.
#include "controller/home_fixture.h"

#include "platform/gui/qt_clipboard.h"
#include "platform/linux/linux_ping_runner.h"
#include "screens/home/home_screen.h"
#include "theme/halvex_theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

namespace halvex::test {

struct ScreenFixture
{
    // What the tab pages get besides the controller; tests adjust it before show().
    struct Context
    {
        ScreenTimings timings;
        PingSettings ping;
        NatsFetchSettings natsFetch;
        Context()
        {
            // A closed loopback port: no device list is asked of anyone.
            natsFetch.port = 1;
            natsFetch.connectLimit = std::chrono::milliseconds(500);
        }
    };

    HomeFixture home;
    LinuxPingRunner pingRunner;
    QtClipboard clipboard;
    Context context;
    std::unique_ptr<QWidget> window;
    HomeScreen* screen = nullptr;

    // Builds the controller and the screen and shows the window; the
    // controller is not started yet.
    HomeScreen& show(HomeTimings timings = fastHomeTimings())
    {
        VpnHomePageState::Facilities facilities;
        facilities.clipboard = &clipboard;
        VpnHomePageState& controller = home.makePage(facilities, timings);
        window = std::make_unique<QWidget>();
        HalvexTheme::darkTheme().applyTo(*window);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        TabPageContext pages{controller, pingRunner, &clipboard};
        pages.timings = context.timings;
        pages.ping = context.ping;
        pages.natsFetch = context.natsFetch;
        screen = new HomeScreen(pages, window.get());
        layout->addWidget(screen);
        window->resize(450, 700);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("the window was not exposed");
        }
        return *screen;
    }

    HomeScreen& showReady()
    {
        HomeScreen& shown = show();
        if (!home.startReady()) {
            qWarning("the controller did not become ready");
        }
        return shown;
    }

    VpnHomePageState& controller() const { return *home.page; }

    template <typename T = QWidget> T* find(const QString& name) const { return window->findChild<T*>(name); }

    // Found and visible on screen.
    bool shows(const QString& name) const
    {
        const QWidget* widget = find(name);
        return widget != nullptr && widget->isVisible();
    }

    ~ScreenFixture()
    {
        // The screen goes before the controller it renders.
        window.reset();
    }
};

} // namespace halvex::test
