#pragma once

#include "services/vpn_service.h"

#include <QStringList>

namespace halvex::screenshots {

// The service client as the screens see it, answering from a script: the
// screenshots need the screens' states, not a running service.
class ScriptedVpnService final : public VpnService
{
    Q_OBJECT

public:
    enum class Start
    {
        hang,
        fail,
        rejectPairing,
        succeed
    };
    enum class Connect
    {
        hang,
        handshake,
        error
    };

    Start start = Start::succeed;
    Connect connectOutcome = Connect::handshake;
    bool hangAutoConnect = false;
    QString status = QStringLiteral("disconnected");
    // The tunnel table as the service would send it.
    QString tunnelTable = QStringLiteral("{\"tunnels\":[]}");
    // Service log lines shown before the ones the script writes itself.
    QStringList logLines;
    NetworkContact contact = NetworkContact::unknown;

    ~ScriptedVpnService() override;

    QCoro::Task<void> initialize(ServiceCheck check = ServiceCheck::full) override;
    QCoro::Task<void> connect(QString config) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<QString> getStatus() override;
    QCoro::Task<QString> getLogs() override;
    QCoro::Task<QString> getTunnelStatus() override;
    QCoro::Task<void> setAutoConnect(bool enabled) override;
    QCoro::Task<bool> getAutoConnect() override;
    QCoro::Task<void> repairServicePairing() override;
    void dispose() override {}
    bool needsRepair() const override { return start == Start::rejectPairing; }
    std::optional<QString> pairingError() const override;
    NetworkContact networkContact() const override { return contact; }
    // The network stops answering (or answers again), as the service would say.
    void setContact(NetworkContact now);

signals:
    // What a hanging operation waits for: emitted only when the service
    // goes, so that no operation is left suspended.
    void released();

private:
    void log(const QString& level, const QString& message);

    QStringList m_log;
    bool m_autoConnect = false;
};

} // namespace halvex::screenshots
