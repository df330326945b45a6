#pragma once

#include "core/json.h"

#include "services/service_connection.h"
#include "services/service_event_stream.h"
#include "services/service_installer.h"
#include "services/service_timings.h"
#include "services/vpn_service.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace halvex {

class AdminRunner;

// Everything DesktopVpnService takes from outside; the defaults are the
// production ones.
struct DesktopVpnServiceOptions
{
    // Base address of the control interface and the reply size cap.
    ServiceEndpoint endpoint;
    ServiceTimings timings;
    ServiceBinaryLocation binary;
    // Where the install script goes; empty: the user's private runtime folder.
    QString scriptDirectory;
    // The administrator prompt; none means this platform's own.
    std::shared_ptr<AdminRunner> adminRunner;
    // Gives the pairing secret; none means the settings store's.
    std::function<QString()> loadSecret;
    // Whether the client asks the service to tell of its changes (event
    // requests) before falling back to polling; off only to measure polling.
    bool useEvents = true;
};

// The service client of the desktop: talks to the Tessarine service over its
// loopback HTTP interface and installs, updates or re-pairs it when needed.
class DesktopVpnService final : public VpnService
{
    Q_OBJECT

public:
    // The status reply's member that says whether a lighthouse answered
    // lately (true or false); absent from older services.
    static constexpr const char* contactMember = "lighthouseContact";

    explicit DesktopVpnService(DesktopVpnServiceOptions options = {}, QObject* parent = nullptr);
    ~DesktopVpnService() override;

    QCoro::Task<void> initialize(ServiceCheck check = ServiceCheck::full) override;
    QCoro::Task<void> connect(QString config) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<QString> getStatus() override;
    QCoro::Task<QString> getLogs() override;
    QCoro::Task<ServiceLogUpdate> getLogUpdate(std::optional<ServiceLogCursor> cursor) override;
    QCoro::Task<QString> getTunnelStatus() override;
    QCoro::Task<std::optional<QString>> getDiagnostics() override;
    QCoro::Task<std::optional<int>> getServiceVersion() override;
    QCoro::Task<void> setAutoConnect(bool enabled) override;
    QCoro::Task<bool> getAutoConnect() override;
    QCoro::Task<void> repairServicePairing() override;
    void dispose() override;
    bool needsRepair() const override;
    std::optional<QString> pairingError() const override;
    NetworkContact networkContact() const override { return m_contact; }
    bool pushesEvents() const override;

private:
    static void _log(const QString& message);

    // The secret is taken now, so a request started before initialize() sends an empty one.
    QCoro::Task<Json>
    _sendRequest(const QString& method, const QString& path, const std::optional<Json>& body = std::nullopt) const;
    QCoro::Task<void> _ensureServiceInstalled(ServiceCheck check = ServiceCheck::full);
    QCoro::Task<void> _installService();

    void _startStatusPolling();
    QCoro::Task<void> _pollStatusOnce();
    // The status word, or "disconnected" on any failure.
    QCoro::Task<QString> _getStatusInternal();
    // Streams deliver from the event loop, after the emitting code has returned.
    // A status read before a start or stop was sent says nothing about the
    // tunnel after it: it is dropped.
    void publishStatus(const QString& status, quint64 readAtTunnelChange);
    void publishContact(NetworkContact contact);
    // Takes a word the service reported; publishes it when it changed.
    void takeStatus(const QString& status, quint64 readAtTunnelChange);
    // While the service tells of its changes itself, the status poll rests.
    void onEventStreamState(ServiceEventStream::State state);

    ServiceTimings m_timings;
    std::function<QString()> m_loadSecret;
    std::shared_ptr<ServiceConnection> m_connection;
    std::shared_ptr<ServiceInstaller> m_installer;
    ServiceEventStream* m_events;

    QString _secret;
    QPointer<QTimer> _statusTimer;
    QString _lastStatus;
    QString m_lastReported;
    // Counts the start and stop requests sent.
    quint64 m_tunnelChanges = 0;
    NetworkContact m_contact = NetworkContact::unknown;
    bool m_disposed = false;
    bool m_initialized = false;
    bool m_useEvents = true;
};

} // namespace halvex
