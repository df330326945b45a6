/*
 * Keeps the device list's state. start() loads the stored allow/block switches, then starts one
 * device fetch, one tunnel-status poll and a timer that repeats the poll. A successful fetch
 * merges new devices into the switches, writes them into the configuration and pings every device
 * that has an overlay address. Results land in the DeviceListModel, and stateChanged tells the
 * view to redraw. Each coroutine copies what it needs before its first suspension and checks a
 * QPointer to itself before touching members afterwards.
 */
#include "screens/devices/public_device_list_state.h"

#include "config_manip.h"
#include "core/console.h"
#include "core/errors.h"

#include "screens/devices/device_ping_tally.h"
#include "services/config_service.h"
#include "services/vpn_service.h"

#include <QPointer>

#include <algorithm>

namespace halvex {

namespace {

// Starts a task without waiting for it; it runs on by itself.
void startDetached(QCoro::Task<void>&& task)
{
    Q_UNUSED(task);
}

// The name this machine has in the network, when the document gives one.
std::optional<QString> ownDeviceName(const QString& documentText)
{
    // The last argument turns off parse exceptions, so a malformed document gives no name and no
    // device is removed.
    const Json document = Json::parse(documentText.toStdString(), nullptr, false);
    std::optional<QString> name = DeviceCardRules::text(document, "tsrn_device_name");
    // A present but empty name counts as absent, so an empty string never matches a device by
    // name.
    if (name && name->isEmpty()) {
        return std::nullopt;
    }
    return name;
}

} // namespace

PublicDeviceListState::PublicDeviceListState(Inputs inputs, Options options, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_options(std::move(options))
{
    // Both defaults are filled in here so that every later call can use console and fetchDevices
    // without a null check.
    if (!m_options.console) {
        m_options.console = &consoleLine;
    }
    if (!m_options.fetchDevices) {
        // The lambda captures a copy of nats as it is at construction.
        m_options.fetchDevices = [nats = m_options.nats](LogCallback log, QString documentText) {
            return TessarineService::fetchPublicDevices(std::move(log), std::move(documentText), nats);
        };
    }
    m_pollTimer.setInterval(m_options.tunnelPollPeriod);
    // Each timeout starts a fresh poll on its own, so a slow reply does not hold back the next
    // tick.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { startDetached(_pollTunnelStatus()); });
}

PublicDeviceListState::~PublicDeviceListState() = default;

void PublicDeviceListState::start()
{
    // The switches have to be loaded before the fetch starts, because the fetch result is merged
    // into whatever m_model holds at that point.
    _loadAllowedDevices();
    startDetached(_fetchPublicDevices());
    startDetached(_pollTunnelStatus());
    m_pollTimer.start();
}

void PublicDeviceListState::console(const QString& line) const
{
    m_options.console(line);
}

void PublicDeviceListState::_loadAllowedDevices()
{
    m_model.setAllowedDevices(ConfigService::loadAllowedDevices());
}

void PublicDeviceListState::_saveAllowedDevices()
{
    // The whole switch map is written each time, not just the entry that changed.
    ConfigService::saveAllowedDevices(m_model.allowedDevices());
    if (m_inputs.markReconnectNeeded) {
        m_inputs.markReconnectNeeded();
    }
}

void PublicDeviceListState::setDeviceAllowed(const QString& name, bool allowed)
{
    m_model.setAllowed(name, allowed);
    _saveAllowedDevices();
    console(u"[Device] " + name + u" (" + name + u") is now " + (allowed ? u"allowed" : u"blocked"));
}

QCoro::Task<void> PublicDeviceListState::_fetchPublicDevices()
{
    QPointer<PublicDeviceListState> self(this);
    // Kept apart from `this`, which may be gone when the fetch ends.
    const std::function<void(const QString&)> out = m_options.console;
    const QString documentText = m_inputs.configurationText;
    const PublicDeviceListOptions::FetchDevices fetchDevices = m_options.fetchDevices;
    const LogCallback log = [out](const QString& line) {
        out(u"[Devices] " + line);
    };

    out(QStringLiteral("[Devices] Fetching public devices..."));
    // The state is reset and announced before the await, so the view shows progress and hides any
    // earlier error while the request runs.
    m_loading = true;
    m_errorText.reset();
    m_model.clearPingStates();
    emit stateChanged();

    try {
        QCoro::Task<DeviceList> fetch = fetchDevices(log, documentText);
        DeviceList devices = co_await std::move(fetch);
        // This machine's own entry is dropped, so it never gets a card, a switch or a ping.
        if (const std::optional<QString> own = ownDeviceName(documentText)) {
            std::erase_if(devices, [&](const Json& device) { return DeviceCardRules::text(device, "name") == own; });
        }
        if (!self) {
            co_return;
        }

        // The merge works on a copy and only adds missing names. A device already switched on
        // keeps that switch across refetches.
        AllowedDevices allowed = m_model.allowedDevices();
        for (const Json& device : devices) {
            const std::optional<QString> name = DeviceCardRules::name(device);
            // New names start blocked; they are stored with the next switch change.
            if (name && !allowed.contains(*name)) {
                allowed.set(*name, false);
            }
        }
        m_model.setDevices(devices);
        m_model.setAllowedDevices(allowed);
        m_loading = false;
        emit stateChanged();

        // An empty list leaves the stored configuration alone. A failed config update is only
        // logged and does not set m_errorText, so the list still shows.
        if (devices.empty()) {
            out(QStringLiteral("[Devices] Empty device list, keeping the existing configuration"));
        } else {
            out(QStringLiteral("[Devices] Applying public devices configuration..."));
            try {
                ConfigService::updateConfigDirectly(applyPublicDevicesConfig(documentText, devices, log));
                out(QStringLiteral("[Devices] Configuration updated successfully"));
            } catch (const std::exception& e) {
                out(u"[Devices] Error updating config: " + halvex::errorText(e));
            }
        }
        _pingAllDevices();
    } catch (const std::exception& e) {
        const QString failure = halvex::errorText(e);
        out(u"[Devices] Error fetching public devices: " + failure);
        if (self) {
            m_errorText = DeviceCardRules::friendlyError(failure);
            m_loading = false;
            emit stateChanged();
        }
    }
}

QCoro::Task<void> PublicDeviceListState::_pollTunnelStatus()
{
    QPointer<PublicDeviceListState> self(this);
    const std::function<void(const QString&)> out = m_options.console;
    QCoro::Task<QString> ask = m_inputs.vpnService->getTunnelStatus();
    // Only the parsing is inside the try below. An exception from the status request itself is not
    // caught in this coroutine.
    const QString text = co_await std::move(ask);
    try {
        const TunnelTable tunnels = readTunnelTable(text);
        if (self) {
            m_model.setTunnels(tunnels);
        }
    } catch (const std::exception& e) {
        out(u"[Tunnels] Error polling tunnel status: " + halvex::errorText(e));
    }
}

void PublicDeviceListState::_pingAllDevices()
{
    const DeviceList& devices = m_model.devices();
    if (devices.empty()) {
        return;
    }
    // The count includes devices without an overlay address, which are skipped below.
    console(u"[Ping] Starting to ping " + QString::number(devices.size()) + u" devices");
    QStringList addresses;
    // Every address is marked as pinging before any run starts, so all cards switch to pinging
    // together.
    for (const Json& device : devices) {
        if (const std::optional<QString> ip = DeviceCardRules::overlayAddress(device)) {
            console(u"[Ping] Initializing ping for device: " + *ip);
            m_model.setPingStatus(*ip, PingStatus::pinging);
            addresses.append(*ip);
        }
    }
    for (const QString& ip : addresses) {
        _pingDevice(ip);
    }
}

void PublicDeviceListState::_pingDevice(const QString& ip)
{
    console(u"[Ping] Starting ICMP ping for " + ip);
    // The run belongs to the list: when the list goes, its pings stop and
    // their results go nowhere.
    PingRun* run = m_inputs.pingRunner->start(ip, m_options.ping).release();
    run->setParent(this);
    // One tally is shared by the three handlers. Records build it up, and finished or failed turns
    // it into the final status.
    auto tally = std::make_shared<DevicePingTally>(ip, m_options.console);
    connect(run, &PingRun::recordReceived, this, [tally](const PingRecord& record) { tally->take(record); });
    // All handlers use this as their context, so they are disconnected when the state is
    // destroyed. The run is deleted after either outcome.
    connect(run, &PingRun::finished, this, [this, run, tally, ip] {
        m_model.setPingStatus(ip, tally->finish(), tally->averageMs());
        run->deleteLater();
    });
    connect(run, &PingRun::failed, this, [this, run, tally, ip](const QString& error) {
        m_model.setPingStatus(ip, tally->fail(error));
        run->deleteLater();
    });
}

} // namespace halvex
