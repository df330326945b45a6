// The desktop program exactly as halvex_cloud runs it, with one difference
// for the soak run: once the home page exists its Logs tab is selected, so
// the hidden app reads the whole service log at the Logs tab's period.

#include "cli/command_line.h"
#include "controller/vpn_home_page_state.h"
#include "desktop_app.h"
#include "my_app.h"

#include "screens/home/vpn_home_page.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace {

void selectLogsTabOnceThere()
{
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* page = qobject_cast<halvex::VpnHomePage*>(widget)) {
                page->state().setTabIndex(halvex::VpnHomePageState::logsTab);
                poll->deleteLater();
                return;
            }
        }
    });
    poll->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(selectLogsTabOnceThere)

int main(int argc, char* argv[])
{
    return halvex::runDesktopApp(argc, argv);
}
