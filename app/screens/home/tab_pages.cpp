#include "screens/home/tab_pages.h"

#include "pages/vpn_home_page_state.h"
#include "screens/home/placeholder_page.h"

namespace halvex {

QWidget* createTabPage(int index, const TabPageContext& context, QWidget* parent)
{
    Q_UNUSED(context);
    switch (index) {
    case VpnHomePageState::vpnTab:
        return new PlaceholderPage(QStringLiteral("VPN"), MaterialIcon::vpnLock, parent);
    case VpnHomePageState::devicesTab:
        return new PlaceholderPage(QStringLiteral("Devices"), MaterialIcon::devices, parent);
    case VpnHomePageState::logsTab:
        return new PlaceholderPage(QStringLiteral("Logs"), MaterialIcon::article, parent);
    case VpnHomePageState::configTab:
        return new PlaceholderPage(QStringLiteral("Config"), MaterialIcon::settings, parent);
    default:
        return nullptr;
    }
}

} // namespace halvex
