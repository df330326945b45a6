#include "main.h"

#include "my_app.h"

#include "services/config_service.h"

#include <QLayout>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

namespace halvex {

bool isStartHidden(const QStringList& args)
{
    return args.contains(QString::fromLatin1(startHiddenArgument));
}

void prepareMainWindow(WindowControl& window, bool startHidden)
{
    window.setNormalTitleBar();
    if (window.isFullScreen()) {
        window.setFullScreen(false);
    }
    if (window.isMaximized()) {
        window.unmaximize();
    }
    if (window.isMinimized()) {
        window.restore();
    }
    window.setSize(mainWindowSize);
    window.center();
    window.setMinimumSize(mainWindowMinimumSize);
    window.setBackgroundColor(WindowColor::transparent());
    window.setSkipTaskbar(false);
    window.setTitle(QString::fromLatin1(MyApp::appTitle));
    if (startHidden) {
        // Minimizing alone would leave an iconified window in the task bar on
        // desktops without a listener that hides it.
        window.minimize();
        window.hide();
    } else {
        window.show();
        window.focus();
    }
}

MyApp* appMain(const QStringList& args, QWidget& view, WindowControl& window)
{
    const bool startHidden = isStartHidden(args);
    ConfigService::initializeLaunchAtStartup();
    QLocale::setDefault(MyApp::supportedLocale());

    // The window is prepared on the next turn of the event loop, so the root
    // below is already in place when the window first shows.
    QTimer::singleShot(0, &view, [&window, startHidden] { prepareMainWindow(window, startHidden); });

    if (view.layout() == nullptr) {
        auto* layout = new QVBoxLayout(&view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* root = new MyApp(window, &view);
    view.layout()->addWidget(root);
    return root;
}

} // namespace halvex
