/*
 * Each scripted coroutine reads the public script fields at the moment it runs. The hang outcomes
 * await the released signal, which only the destructor emits, so hanging operations end when the
 * stage drops the service. Lines the script writes are kept in m_log and served after logLines.
 */
#include "scripted_vpn_service.h"

#include "core/errors.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QTimer>

namespace halvex::screenshots {

ScriptedVpnService::~ScriptedVpnService()
{
    // Resumes every operation still awaiting released, so none is left suspended when the service
    // goes.
    emit released();
}

void ScriptedVpnService::log(const QString& level, const QString& message)
{
    // Each line reads time="<UTC ISO time with ms>" level=<level> msg="<message>".
    m_log << u"time=\"" + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u"\" level=" + level +
                 u" msg=\"" + message + u'"';
}

QCoro::Task<void> ScriptedVpnService::initialize(ServiceCheck)
{
    switch (start) {
    case Start::hang:
        co_await qCoro(this, &ScriptedVpnService::released);
        break;
    case Start::fail:
        // The exception leaves the coroutine and reaches whoever awaits initialize.
        throw Exception(QStringLiteral("Service did not respond within 20 seconds after installation"));
    case Start::rejectPairing:
    case Start::succeed:
        break;
    }
    co_return;
}

std::optional<QString> ScriptedVpnService::pairingError() const
{
    // Only the rejectPairing script reports a pairing error, matching needsRepair.
    if (start != Start::rejectPairing) {
        return std::nullopt;
    }
    return QStringLiteral("The background service rejected this app's pairing secret. Re-pair the service to use it.");
}

QCoro::Task<void> ScriptedVpnService::connect(QString config)
{
    Q_UNUSED(config);
    switch (connectOutcome) {
    case Connect::hang:
        co_await qCoro(this, &ScriptedVpnService::released);
        break;
    case Connect::handshake:
        log(QStringLiteral("info"), QStringLiteral("Handshake message received"));
        // The status changes at once, so getStatus already says connected. The signal is queued to
        // the next loop pass, after connect has returned.
        status = QStringLiteral("connected");
        QTimer::singleShot(0, this, [this] { emit statusChanged(status); });
        break;
    case Connect::error:
        // The error outcome changes no status and only adds the log line.
        log(QStringLiteral("error"), QStringLiteral("Failed to get a tun/tap device"));
        break;
    }
    co_return;
}

QCoro::Task<void> ScriptedVpnService::disconnect()
{
    status = QStringLiteral("disconnected");
    co_return;
}

QCoro::Task<QString> ScriptedVpnService::getStatus()
{
    co_return status;
}

QCoro::Task<QString> ScriptedVpnService::getLogs()
{
    // The preset lines come first and then the script's own, joined by newlines with none after
    // the last.
    co_return (logLines + m_log).join(u'\n');
}

QCoro::Task<QString> ScriptedVpnService::getTunnelStatus()
{
    co_return tunnelTable;
}

QCoro::Task<void> ScriptedVpnService::setAutoConnect(bool enabled)
{
    if (hangAutoConnect) {
        // Once released, it still records the value before returning.
        co_await qCoro(this, &ScriptedVpnService::released);
    }
    m_autoConnect = enabled;
}

QCoro::Task<bool> ScriptedVpnService::getAutoConnect()
{
    co_return m_autoConnect;
}

QCoro::Task<void> ScriptedVpnService::repairServicePairing()
{
    co_return;
}

void ScriptedVpnService::setContact(NetworkContact now)
{
    contact = now;
    // Emits even when the contact is unchanged.
    emit networkContactChanged();
}

} // namespace halvex::screenshots
