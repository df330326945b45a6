#include "pages/vpn_home_page.h"

#include "pages/vpn_home_page_state.h"
#include "platform/clipboard.h"
#include "platform/dbus_notifications.h"
#include "platform/file_chooser.h"
#include "platform/qt_tray_icon.h"
#include "services/vpn_service_factory.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace halvex {

VpnHomePage::VpnHomePage(WindowControl& window, QWidget* parent)
    : QWidget(parent)
    , m_trayIcon(std::make_unique<QtTrayIcon>())
    , m_notifications(std::make_unique<DBusNotifications>())
    , m_fileChooser(std::make_unique<DialogFileChooser>())
    , m_clipboard(std::make_unique<QtClipboard>())
{
    setObjectName(QStringLiteral("vpnHomePage"));

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Halvex Cloud"), this);
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();

    VpnHomePageState::Facilities facilities;
    facilities.vpnService = VpnServiceFactory::createService();
    facilities.window = &window;
    facilities.trayIcon = m_trayIcon.get();
    facilities.notifications = m_notifications.get();
    facilities.fileChooser = m_fileChooser.get();
    facilities.clipboard = m_clipboard.get();
    // The QR scan page is not there yet: re-sync by QR code does nothing.
    m_state = std::make_unique<VpnHomePageState>(facilities);
    // From the event loop, once the window around the page is in place.
    QTimer::singleShot(0, m_state.get(), &VpnHomePageState::start);
}

VpnHomePage::~VpnHomePage()
{
    // The controller lets go of the window, the tray and the service first.
    m_state.reset();
}

} // namespace halvex
