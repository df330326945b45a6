/*
 * Maps a tab index to a newly built page, parented to the caller's widget; every page gets the
 * same context.
 */
#include "screens/home/tab_pages.h"

#include "controller/vpn_home_page_state.h"

#include "screens/config/config_tab.h"
#include "screens/devices/devices_tab.h"
#include "screens/logs/log_tab.h"
#include "screens/vpn/vpn_tab.h"

namespace halvex {

QWidget* createTabPage(int index, const TabPageContext& context, QWidget* parent)
{
    switch (index) {
    case VpnHomePageState::vpnTab:
        return new VpnTab(context, parent);
    case VpnHomePageState::devicesTab:
        return new DevicesTab(context, parent);
    case VpnHomePageState::logsTab:
        return new LogsTab(context, parent);
    case VpnHomePageState::configTab:
        return new ConfigTab(context, parent);
    default:
        // An index outside the four tabs yields no page, so the caller gets null.
        return nullptr;
    }
}

} // namespace halvex
