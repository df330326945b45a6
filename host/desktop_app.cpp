#include "desktop_app.h"

#include "app_delegate.h"
#include "main.h"
#include "main_window.h"

#include "platform/linux/widget_window_control.h"

#include <QApplication>

namespace halvex {

int runDesktopApp(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvex-cloud"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvex Cloud"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    MainWindow window;
    WidgetWindowControl windowControl(window);
    AppDelegate delegate(windowControl);

    appMain(QApplication::arguments(), window, windowControl);
    return QApplication::exec();
}

} // namespace halvex
