#pragma once

#include "platform/ping_runner.h"
#include "screens/devices/device_list_model.h"
#include "services/tessarine_service.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace halvex {

class VpnService;

struct PublicDeviceListOptions
{
    static constexpr std::chrono::milliseconds defaultTunnelPollPeriod{5000};

    // Asks the lighthouse for the device list; TessarineService's NATS fetch
    // with `nats` unless set (the screenshot tool shows lists without a lighthouse).
    using FetchDevices = std::function<QCoro::Task<DeviceList>(LogCallback log, QString documentText)>;

    std::chrono::milliseconds tunnelPollPeriod = defaultTunnelPollPeriod;
    NatsFetchSettings nats;
    // 3 echo requests 1 s apart, 2 s for each reply, TTL 255.
    PingSettings ping;
    FetchDevices fetchDevices;
    // Where the diagnostic lines go; the process's standard output by default.
    std::function<void(const QString&)> console;
};

// The state of the device list, which lives exactly as long as the list is
// on screen: it fetches the devices from the lighthouse, folds them into the
// stored configuration, pings them, polls the service's tunnel table and
// keeps the allow/block switches. Everything it starts may outlive it; a
// result that arrives after it is gone is dropped.
class PublicDeviceListState final : public QObject
{
    Q_OBJECT

public:
    struct Inputs
    {
        // The configuration document as JSON text.
        QString configurationText;
        VpnService* vpnService = nullptr;
        PingRunner* pingRunner = nullptr;
        // The controller's _markReconnectNeeded.
        std::function<void()> markReconnectNeeded;
    };

    using Options = PublicDeviceListOptions;

    explicit PublicDeviceListState(Inputs inputs, Options options = {}, QObject* parent = nullptr);
    ~PublicDeviceListState() override;

    // Loads the switches, starts the fetch and the tunnel polling.
    void start();

    // The document the next fetch reads; changing it starts nothing.
    void setConfigurationText(const QString& text) { m_inputs.configurationText = text; }

    bool loading() const { return m_loading; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    // The last fetch showed a list with at least one device.
    bool hasDevices() const { return m_model.rowCount() > 0; }
    DeviceListModel& model() { return m_model; }
    const DeviceListModel& model() const { return m_model; }

    // The user switched a device to allowed (true) or blocked.
    void setDeviceAllowed(const QString& name, bool allowed);

    QCoro::Task<void> _fetchPublicDevices();
    QCoro::Task<void> _pollTunnelStatus();
    void _loadAllowedDevices();
    void _saveAllowedDevices();
    void _pingAllDevices();
    void _pingDevice(const QString& ip);

signals:
    // Loading, the error text or the presence of devices changed.
    void stateChanged();

private:
    void console(const QString& line) const;

    Inputs m_inputs;
    Options m_options;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    DeviceListModel m_model;
    QTimer m_pollTimer;
};

} // namespace halvex
