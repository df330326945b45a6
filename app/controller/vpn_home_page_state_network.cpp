// The network beside the connection: whether it answers, this device's
// address, and the device list the tray carries while the window is hidden.
#include "controller/vpn_home_page_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "document/nebula_certificate.h"

#include "services/tessarine_service.h"
#include "services/vpn_service.h"

namespace halvex {

namespace {

// Prefix for console lines from device fetches.
const QString networkTag = QStringLiteral("[Network] ");

// Returns an empty string when the text is not a JSON object or the name field is missing or not a
// string.
QString ownDeviceName(const QString& documentText)
{
    const Json document = Json::parse(documentText.toStdString(), nullptr, false);
    if (!document.is_object()) {
        return {};
    }
    const auto name = document.find("tsrn_device_name");
    return name != document.end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
}

} // namespace

// Only a service reporting silent counts as no contact. An unknown state does not.
bool VpnHomePageState::noNetworkContact() const
{
    return connected() && m_vpnService->networkContact() == VpnService::NetworkContact::silent;
}

// Caches the address. It is recomputed only when the configuration text differs from the one last
// used. A cleared configuration or one without an address gives an empty string.
QString VpnHomePageState::deviceAddress() const
{
    if (m_deviceAddressSource != m_configurationText) {
        m_deviceAddressSource = m_configurationText;
        m_deviceAddress =
            m_configurationText ? deviceAddressOfDocument(*m_configurationText).value_or(QString()) : QString();
    }
    return m_deviceAddress;
}

// The old connection is dropped first, so repeated subscriptions never run the handler twice.
void VpnHomePageState::subscribeToNetworkContact()
{
    disconnect(m_contactSubscription);
    m_contactSubscription =
        connect(m_vpnService, &VpnService::networkContactChanged, this, &VpnHomePageState::onNetworkContactChanged);
}

// Ignored while the page is hidden. Silent and answering each add a timed history line. Unknown
// adds nothing but still refreshes the page and the tray.
void VpnHomePageState::onNetworkContactChanged()
{
    if (!isShown()) {
        return;
    }
    switch (m_vpnService->networkContact()) {
    case VpnService::NetworkContact::silent:
        m_statusHistory.record(QDateTime::currentDateTime(), QStringLiteral("No contact with the network"));
        break;
    case VpnService::NetworkContact::answering:
        m_statusHistory.record(QDateTime::currentDateTime(), QStringLiteral("The network answers"));
        break;
    case VpnService::NetworkContact::unknown:
        break;
    }
    changed();
    _updateTray();
}

// The refresh timer runs only when followNetwork is set, the page is shown and the tunnel is
// connected. An active timer is not restarted, so its interval is not reset.
void VpnHomePageState::syncNetworkRefresh()
{
    const bool wanted = m_options.followNetwork && isShown() && connected();
    if (wanted && !m_networkRefresh.isActive()) {
        m_networkRefresh.start();
    } else if (!wanted) {
        m_networkRefresh.stop();
    }
}

// m_fetchingNetwork keeps fetches from overlapping. The document is copied so that clearing it
// mid-fetch does not change the request. After success or failure, the tunnel table is refreshed.
QCoro::Task<void> VpnHomePageState::_fetchNetworkDevices()
{
    if (m_fetchingNetwork || !m_configurationText) {
        co_return;
    }
    QPointer<VpnHomePageState> self(this);
    m_fetchingNetwork = true;
    const QString documentText = *m_configurationText;
    try {
        const DeviceList devices = co_await TessarineService::fetchPublicDevices(
            [](const QString& line) { consoleLine(networkTag + line); }, documentText);
        if (!self) {
            co_return;
        }
        m_network.setDevices(devices, ownDeviceName(documentText));
        consoleLine(networkTag + u"Fetched " + QString::number(m_network.devices().size()) + u" devices");
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        consoleLine(networkTag + u"Error fetching the device list: " + errorText(e));
    }
    // Cleared before the table refresh so that a new fetch can start while that refresh awaits.
    m_fetchingNetwork = false;
    co_await _refreshTunnelTable();
}

QCoro::Task<void> VpnHomePageState::_refreshTunnelTable()
{
    QPointer<VpnHomePageState> self(this);
    const QString table = co_await m_vpnService->getTunnelStatus();
    // The result is dropped when the page is hidden.
    if (!self || !isShown()) {
        co_return;
    }
    m_network.setTunnelTable(table);
    _updateTray();
}

void VpnHomePageState::showDevicesTab()
{
    setTabIndex(devicesTab);
}

} // namespace halvex
