#include "desktop_app.h"

#include "app_delegate.h"
#include "core/console.h"
#include "core/pending_work.h"
#include "desktop_entry.h"
#include "launch_at_login_channel.h"
#include "main.h"
#include "main_window.h"
#include "my_app.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "xdg_autostart_entry.h"

#include "platform/gui/widget_window_control.h"
#include "services/vpn_service_factory.h"

#include <QApplication>

#include <memory>

namespace halvex {

int runDesktopApp(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvex-cloud"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvex Cloud"));
    QApplication::setDesktopFileName(QStringLiteral("halvex-cloud"));

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::ReopenedOther:
        return 0;
    case SingleInstance::Role::OtherUnreachable:
        consoleLine(QStringLiteral("[Host] Halvex Cloud is already running but does not answer"));
        return 1;
    }

    TerminationSignals terminationSignals;
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    MainWindow window;
    WidgetWindowControl windowControl(window);
    AppDelegate delegate(windowControl);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &window, [&delegate, &windowControl] {
        delegate.applicationShouldHandleReopen();
        consoleLine(QStringLiteral("[Host] Reopened by another launch; window visible: ") +
                    (windowControl.isVisible() ? QStringLiteral("yes") : QStringLiteral("no")));
    });

    XdgAutostartEntry loginItem;
    LaunchAtLoginChannel launchAtLoginChannel(loginItem);

    int exitCode = 0;
    {
        // The app's pages unregister from the window control when they go, so
        // the root goes first.
        const std::unique_ptr<MyApp> root(appMain(QApplication::arguments().mid(1), window, windowControl));
        exitCode = QApplication::exec();
    }
    // Ended by a signal, the session or the tray's Quit: the pages have
    // stopped their polls; requests, pauses or an install still out are
    // cancelled and unwound, and the service client closes its connections
    // while the event loop can still tidy up after them.
    WorkEnding ending;
    if (!ending.finish(workEndingLimit)) {
        consoleLine(
            QStringLiteral("[Host] Work still in flight at exit: %1 operations").arg(WorkEnding::operationsInFlight()));
    }
    VpnServiceFactory::releaseService();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}

} // namespace halvex

int halvex_desktop_main(int argc, char* argv[])
{
    return halvex::runDesktopApp(argc, argv);
}
