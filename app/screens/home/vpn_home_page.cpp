/*
 * Builds the app's page. It owns the platform facilities, hands the controller raw pointers to
 * them, and then puts the home screen in a layout with no margins. The destructor removes the
 * screen and then the controller, so that neither outlives what it points at.
 */
#include "screens/home/vpn_home_page.h"

#include "controller/vpn_home_page_state.h"

#include "platform/dbus_notifications.h"
#include "platform/gui/clipboard_image.h"
#include "platform/gui/dialog_file_chooser.h"
#include "platform/gui/gui_application_lifecycle.h"
#include "platform/gui/qt_clipboard.h"
#include "platform/gui/qt_tray_icon.h"
#include "platform/linux/linux_ping_runner.h"
#include "screens/home/home_screen.h"
#include "screens/qr/qr_scan_page_overlay.h"
#include "services/vpn_service_factory.h"

#include <QTimer>
#include <QVBoxLayout>

namespace halvex {

VpnHomePage::VpnHomePage(WindowControl& window, QWidget* parent)
    : QWidget(parent)
    , m_trayIcon(std::make_unique<QtTrayIcon>())
    , m_notifications(std::make_unique<DBusNotifications>())
    , m_fileChooser(std::make_unique<DialogFileChooser>())
    , m_clipboard(std::make_unique<QtClipboard>())
    , m_clipboardImage(std::make_unique<QtClipboardImage>())
    , m_qrScanPage(std::make_unique<QrScanPageOverlay>(*this, m_fileChooser.get(), m_clipboardImage.get()))
    , m_pingRunner(std::make_unique<LinuxPingRunner>())
    , m_lifecycle(std::make_unique<GuiApplicationLifecycle>())
{
    setObjectName(QStringLiteral("vpnHomePage"));

    VpnHomePageState::Facilities facilities;
    facilities.vpnService = VpnServiceFactory::createService();
    facilities.window = &window;
    facilities.trayIcon = m_trayIcon.get();
    facilities.notifications = m_notifications.get();
    facilities.fileChooser = m_fileChooser.get();
    facilities.clipboard = m_clipboard.get();
    facilities.qrScanPage = m_qrScanPage.get();
    facilities.lifecycle = m_lifecycle.get();
    VpnHomePageState::Options options;
    options.followNetwork = true;
    m_state = std::make_unique<VpnHomePageState>(facilities, options);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The screen takes the controller and the ping runner by reference, so both must already exist
    // here.
    m_screen = new HomeScreen({*m_state, *m_pingRunner, m_clipboard.get()}, this);
    layout->addWidget(m_screen);
    // From the event loop, once the window around the page is in place.
    QTimer::singleShot(0, m_state.get(), &VpnHomePageState::start);
}

// Without the explicit delete, the QWidget base would delete the child screen only after every
// member, including the controller, was already destroyed.
VpnHomePage::~VpnHomePage()
{
    // The screen goes before the controller it renders; the controller lets
    // go of the window, the tray and the service before the facilities go.
    delete m_screen;
    m_state.reset();
}

} // namespace halvex
