/*
 * Switches its stacked layout between a fixed "Connect to VPN" card and a PublicDeviceList,
 * checking again in follow on every stateChanged from the controller. The list is built from the
 * controller's inputs and from callbacks that reach the controller only through a QPointer. It is
 * deleted when the connection or the configuration goes away. While the list lives, it gets each
 * new configuration text and the controller's no-network flag.
 */
#include "screens/devices/devices_tab.h"

#include "controller/vpn_home_page_state.h"

#include "screens/devices/devices_cards.h"
#include "screens/devices/public_device_list.h"
#include "screens/home/tab_pages.h"

#include <QStackedLayout>

namespace halvex {

namespace {

PublicDeviceListOptions listOptions(const TabPageContext& context)
{
    PublicDeviceListOptions options;
    options.nats = context.natsFetch;
    options.fetchDevices = context.fetchDevices;
    options.tunnelPollPeriod = context.timings.tunnelPollPeriod;
    options.ping = context.ping;
    return options;
}

} // namespace

DevicesTab::DevicesTab(const TabPageContext& context, QWidget* parent)
    : QWidget(parent)
    , m_controller(context.controller)
    , m_pingRunner(context.pingRunner)
    , m_clipboard(context.clipboard)
    , m_listOptions(listOptions(context))
    , m_layout(new QStackedLayout(this))
    , m_connectCard(createConnectToVpnCard(this))
{
    setObjectName(QStringLiteral("devicesTab"));
    // The connect card is the first page and stays for the tab's whole life.
    m_layout->addWidget(m_connectCard);
    connect(&m_controller, &VpnHomePageState::stateChanged, this, &DevicesTab::follow);
    // The current state applies at once, without waiting for the first signal.
    follow();
}

DevicesTab::~DevicesTab() = default;

PublicDeviceList* DevicesTab::deviceList() const
{
    // This is null once the list has been deleted, since m_list is a QPointer.
    return m_list.data();
}

void DevicesTab::refreshList()
{
    if (m_list) {
        m_list->refresh();
    }
}

bool DevicesTab::focusSearch()
{
    return m_list && m_list->focusFilter();
}

void DevicesTab::follow()
{
    const QString configurationText = m_controller.configurationText().value_or(QString());
    // The list needs both a connection and a non-empty configuration; an absent configuration
    // counts as empty.
    const bool showsList = m_controller.connected() && !configurationText.isEmpty();
    if (showsList && !m_list) {
        PublicDeviceListState::Inputs inputs;
        inputs.configurationText = configurationText;
        inputs.vpnService = &m_controller.vpnService();
        inputs.pingRunner = &m_pingRunner;
        // The callbacks check this QPointer, so once the controller is destroyed they do nothing.
        QPointer<VpnHomePageState> controller(&m_controller);
        inputs.markReconnectNeeded = [controller] {
            if (controller) {
                controller->_markReconnectNeeded();
            }
        };
        PublicDeviceList::Actions actions;
        actions.clipboard = m_clipboard;
        actions.showBriefSnackBar = [controller](const QString& text) {
            if (controller) {
                controller->_showSnackBar(text, VpnHomePageState::SnackBarLength::brief);
            }
        };
        m_list = new PublicDeviceList(std::move(inputs), m_listOptions, std::move(actions), this);
        m_layout->addWidget(m_list);
        m_layout->setCurrentWidget(m_list);
    } else if (!showsList && m_list) {
        m_layout->setCurrentWidget(m_connectCard);
        // The list and its state go now: whatever they started drops its result.
        delete m_list.data();
    } else if (m_list) {
        // A new configuration text is used by the next fetch; it starts none itself.
        m_list->state().setConfigurationText(configurationText);
    }
    if (m_list) {
        // This runs after every branch, so a list just created starts with the current stale flag.
        m_list->state().model().setPingsStale(m_controller.noNetworkContact());
    }
}

} // namespace halvex
