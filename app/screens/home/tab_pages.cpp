#include "screens/home/tab_pages.h"

#include "pages/vpn_home_page_state.h"
#include "screens/config_tab.h"
#include "screens/home/placeholder_page.h"
#include "screens/vpn_tab.h"

namespace halvex {

QWidget* createTabPage(int index, const TabPageContext& context, QWidget* parent)
{
    switch (index) {
    case VpnHomePageState::vpnTab:
        return new VpnTab(context, parent);
    case VpnHomePageState::devicesTab:
        return new PlaceholderPage(QStringLiteral("Devices"), MaterialIcon::devices, parent);
    case VpnHomePageState::logsTab:
        return new PlaceholderPage(QStringLiteral("Logs"), MaterialIcon::article, parent);
    case VpnHomePageState::configTab:
        return new ConfigTab(context, parent);
    default:
        return nullptr;
    }
}

} // namespace halvex
