/*
 * Talks to the local background service through ServiceConnection, sending the pairing secret with
 * each request, and turns its replies into VpnService status, contact and log signals. initialize
 * must run first: it loads the secret, has ServiceInstaller check or install the service, then
 * starts a status poll timer and, if enabled, a ServiceEventStream. While the stream is live the
 * poll timer is deleted, and it is restarted when the stream drops. Both sources feed takeStatus.
 * m_tunnelChanges counts connect and disconnect requests so that statuses read before a change are
 * discarded, and emissions are queued and suppressed after dispose.
 */
#include "services/desktop_vpn_service.h"

#include "core/console.h"
#include "core/errors.h"
#include "core/pause.h"

#include "platform/admin_runner.h"
#include "services/config_service.h"
#include "services/service_log_reply.h"
#include "services/service_request_error.h"
#include "services/tunnel_table.h"

#include <QTimer>

namespace halvex {

namespace {

// The reply member as text; FormatException when it is absent or not text.
QString requiredText(const Json& reply, const char* member)
{
    const auto it = reply.find(member);
    // Missing, null, number or object members all throw FormatException.
    if (it == reply.end() || !it->is_string()) {
        throw FormatException(QStringLiteral("The reply's \"") + QLatin1String(member) +
                              QStringLiteral("\" is not text"));
    }
    return QString::fromStdString(it->get<std::string>());
}

// The member newer services add to the status reply; an older service
// leaves it out and the contact stays unknown.
VpnService::NetworkContact contactOf(const Json& reply)
{
    const auto member = reply.find(DesktopVpnService::contactMember);
    // For example, "connected": true gives answering and false gives silent; any other type gives
    // unknown.
    if (member == reply.end() || !member->is_boolean()) {
        return VpnService::NetworkContact::unknown;
    }
    return member->get<bool>() ? VpnService::NetworkContact::answering : VpnService::NetworkContact::silent;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DesktopVpnService::DesktopVpnService(DesktopVpnServiceOptions options, QObject* parent)
    : VpnService(parent)
    , m_timings(options.timings)
    , m_loadSecret(options.loadSecret ? std::move(options.loadSecret) : &ConfigService::getOrGenerateSecret)
    , m_connection(std::make_shared<ServiceConnection>(options.endpoint, options.timings.requestTimeout))
    , m_installer(std::make_shared<ServiceInstaller>(
          m_connection,
          options.adminRunner ? std::move(options.adminRunner) : createAdminRunner(),
          ServiceInstallerSettings{options.timings, options.binary, options.scriptDirectory}))
    , m_events(new ServiceEventStream(
          m_connection, options.timings, [this] { return m_tunnelChanges; }, this))
    , m_useEvents(options.useEvents)
{
    QObject::connect(m_events, &ServiceEventStream::stateChanged, this, &DesktopVpnService::onEventStreamState);
    QObject::connect(m_events, &ServiceEventStream::statusReported, this, [this](const QString& status) {
        // Event statuses are tagged with the count at delivery, so publishStatus drops them only
        // if a connect or disconnect happens before the queued emission runs.
        takeStatus(status, m_tunnelChanges);
    });
    QObject::connect(
        m_events, &ServiceEventStream::networkContactReported, this, [this](std::optional<bool> answering) {
            publishContact(!answering   ? NetworkContact::unknown
                           : *answering ? NetworkContact::answering
                                        : NetworkContact::silent);
        });
    QObject::connect(m_events, &ServiceEventStream::logUpdated, this, [this](const ServiceLogUpdate& update) {
        // Re-emitted through the event queue and dropped if dispose ran in the meantime.
        QMetaObject::invokeMethod(
            this,
            [this, update] {
                if (!m_disposed) {
                    emit logUpdated(update);
                }
            },
            Qt::QueuedConnection);
    });
}

DesktopVpnService::~DesktopVpnService() = default;

void DesktopVpnService::_log(const QString& message)
{
    consoleLine(QStringLiteral("[DesktopVpnService] ") + message);
}

QCoro::Task<Json>
DesktopVpnService::_sendRequest(const QString& method, const QString& path, const std::optional<Json>& body) const
{
    // Sends the secret loaded by initialize.
    return m_connection->sendRequest(method, path, body, _secret);
}

QCoro::Task<void> DesktopVpnService::initialize(ServiceCheck check)
{
    // A QPointer notices if this object is deleted during a co_await.
    QPointer<DesktopVpnService> self(this);
    consoleLine(QStringLiteral("Handling Secrets"));
    _secret = m_loadSecret();
    m_installer->setSecret(_secret);
    // The secret itself is never written anywhere but the store.
    _log(QStringLiteral("Secret retrieved or generated from the preferences store."));
    _log(QStringLiteral("Initializing DesktopVpnService..."));

    co_await _ensureServiceInstalled(check);
    // If this object was deleted or disposed during installation, no polling or event stream
    // starts.
    if (!self || m_disposed) {
        co_return;
    }
    m_initialized = true;
    _startStatusPolling();
    // Our service tells of its changes as they happen; until it answers, and
    // for good when it has no events, the poll does the work.
    if (m_useEvents) {
        // The poll keeps running until the stream reports itself live.
        m_events->start(_secret);
    }
    _log(QStringLiteral("DesktopVpnService initialized."));
}

QCoro::Task<void> DesktopVpnService::_ensureServiceInstalled(ServiceCheck check)
{
    // The installer outlives this object if need be, until its work is done.
    const std::shared_ptr<ServiceInstaller> installer = m_installer;
    // With ServiceCheck::answering, a running service that already accepts this secret skips
    // installation; otherwise ensureServiceInstalled always runs.
    if (check == ServiceCheck::answering && co_await installer->acceptsUs()) {
        co_return;
    }
    co_await installer->ensureServiceInstalled();
}

QCoro::Task<void> DesktopVpnService::_installService()
{
    const std::shared_ptr<ServiceInstaller> installer = m_installer;
    co_await installer->installService();
}

QCoro::Task<void> DesktopVpnService::connect(QString config)
{
    _log(QStringLiteral("Connecting with config..."));
    // Built before the co_await: g++ 12 cannot keep an initializer list across it.
    Json body = Json::object();
    body["config"] = config.toStdString();
    // The count goes up before the request is sent, so a poll reply read under the old count is
    // discarded. It goes up even if the request fails.
    ++m_tunnelChanges;
    co_await _sendRequest(QStringLiteral("POST"), QStringLiteral("/start"), body);
    _log(QStringLiteral("Connected successfully."));
}

QCoro::Task<void> DesktopVpnService::disconnect()
{
    _log(QStringLiteral("Disconnecting..."));
    const auto settleDelay = m_timings.afterStopDelay;
    bool stopped = false;
    try {
        ++m_tunnelChanges;
        // A failed stop is only logged, so disconnect does not throw on request errors, and the
        // settle pause happens only after a successful stop.
        co_await _sendRequest(QStringLiteral("POST"), QStringLiteral("/stop"));
        stopped = true;
    } catch (const std::exception& error) {
        _log(QStringLiteral("Error during disconnect: ") + errorText(error));
    }
    if (stopped) {
        co_await pauseFor(settleDelay);
    }
    _log(QStringLiteral("Disconnected."));
}

QCoro::Task<QString> DesktopVpnService::getStatus()
{
    _log(QStringLiteral("Getting status..."));
    QPointer<DesktopVpnService> self(this);
    // Unlike _getStatusInternal, request and format errors propagate to the caller here.
    const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/status"));
    const QString status = requiredText(reply, "message");
    _log(QStringLiteral("Status: ") + status);
    if (self) {
        publishContact(contactOf(reply));
    }
    co_return status;
}

QCoro::Task<QString> DesktopVpnService::getLogs()
{
    const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/logs"));
    const auto data = reply.find("data");
    // Missing or null data gives empty text; data that is not text throws FormatException.
    if (data == reply.end() || data->is_null()) {
        co_return QString();
    }
    co_return requiredText(reply, "data");
}

QCoro::Task<ServiceLogUpdate> DesktopVpnService::getLogUpdate(std::optional<ServiceLogCursor> cursor)
{
    // With a cursor only the part it selects is requested; without one the whole log is requested.
    const QString path = cursor ? u"/logs?" + serviceLogQuery(*cursor) : QStringLiteral("/logs");
    const Json reply = co_await _sendRequest(QStringLiteral("GET"), path);
    co_return serviceLogUpdateFromReply(reply);
}

QCoro::Task<QString> DesktopVpnService::getTunnelStatus()
{
    try {
        const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/tunnels"));
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_string() && !data->get<std::string>().empty()) {
            co_return QString::fromStdString(data->get<std::string>());
        }
    } catch (const std::exception& error) {
        _log(QStringLiteral("Tunnel status unavailable: ") + errorText(error));
    }
    // Missing, empty or non-text data, or any request error, gives the empty table text, so
    // callers always receive a table.
    co_return emptyTunnelTableText();
}

QCoro::Task<std::optional<QString>> DesktopVpnService::getDiagnostics()
{
    try {
        const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/diagnostics"));
        co_return requiredText(reply, "data");
    } catch (const ServiceRequestError& error) {
        // A service from before diagnostics answers that it has no such page.
        if (error.isRequestFailed() && error.message().startsWith(QLatin1String("not found"), Qt::CaseInsensitive)) {
            co_return std::nullopt;
        }
        throw;
    }
}

QCoro::Task<std::optional<int>> DesktopVpnService::getServiceVersion()
{
    const std::shared_ptr<ServiceInstaller> installer = m_installer;
    co_return co_await installer->runningServiceVersion();
}

QCoro::Task<void> DesktopVpnService::setAutoConnect(bool enabled)
{
    _log(QStringLiteral("Setting auto-connect to ") + boolText(enabled) + QStringLiteral("..."));
    Json body = Json::object();
    body["setting"] = "auto-connect";
    // The value is sent as the text "true" or "false", not as a JSON boolean.
    body["value"] = boolText(enabled).toStdString();
    co_await _sendRequest(QStringLiteral("POST"), QStringLiteral("/config"), body);
    _log(QStringLiteral("Auto-connect set to ") + boolText(enabled) + QStringLiteral("."));
}

QCoro::Task<bool> DesktopVpnService::getAutoConnect()
{
    _log(QStringLiteral("Getting auto-connect setting..."));
    const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/config?setting=auto-connect"));
    const QString message = requiredText(reply, "message");
    if (!message.contains(QLatin1String("auto-connect="))) {
        _log(QStringLiteral("Failed to parse auto-connect setting, defaulting to false."));
        co_return false;
    }
    // The text after the first '=' is compared without case: "auto-connect=TRUE" gives true, and
    // "auto-connect=on" gives false.
    const bool enabled = message.section(QLatin1Char('='), 1).toLower() == QLatin1String("true");
    _log(QStringLiteral("Auto-connect is ") + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
         QStringLiteral("."));
    co_return enabled;
}

QCoro::Task<void> DesktopVpnService::repairServicePairing()
{
    _log(QStringLiteral("Re-pairing service with this user's secret..."));
    // Cleared first so the install runs as a fresh pairing attempt.
    m_installer->clearRepairState();
    co_await _installService();
    _log(QStringLiteral("Service re-paired successfully."));
}

void DesktopVpnService::dispose()
{
    _log(QStringLiteral("Disposing DesktopVpnService..."));
    delete _statusTimer;
    m_events->stop();
    // After this, every queued emission that was already posted checks m_disposed and does
    // nothing.
    m_disposed = true;
    _log(QStringLiteral("Disposed."));
}

bool DesktopVpnService::pushesEvents() const
{
    return !m_disposed && m_events->isLive();
}

void DesktopVpnService::onEventStreamState(ServiceEventStream::State state)
{
    const bool live = state == ServiceEventStream::State::live;
    // A live stream replaces polling. Otherwise polling restarts only after initialize, before
    // dispose, when no timer exists and when the stream was not deliberately stopped.
    if (live) {
        delete _statusTimer;
    } else if (!_statusTimer && m_initialized && !m_disposed && state != ServiceEventStream::State::stopped) {
        _startStatusPolling();
    }
    if (!m_disposed) {
        emit pushesEventsChanged(live);
    }
}

bool DesktopVpnService::needsRepair() const
{
    return m_installer->needsRepair();
}

std::optional<QString> DesktopVpnService::pairingError() const
{
    return m_installer->pairingError();
}

void DesktopVpnService::_startStatusPolling()
{
    _log(QStringLiteral("Starting status polling..."));
    // Any earlier timer is deleted first, so at most one poll timer runs.
    delete _statusTimer;
    _statusTimer = new QTimer(this);
    _statusTimer->setInterval(m_timings.statusPollInterval);
    // Each timeout starts a separate coroutine, so ticks overlap when a reply takes longer than
    // the interval.
    QObject::connect(_statusTimer, &QTimer::timeout, this, [this] { _pollStatusOnce(); });
    _statusTimer->start();
}

QCoro::Task<void> DesktopVpnService::_pollStatusOnce()
{
    QPointer<DesktopVpnService> self(this);
    const quint64 readAtTunnelChange = m_tunnelChanges;
    try {
        const QString status = co_await _getStatusInternal();
        // A connect or disconnect during the request makes this status stale, so it is dropped.
        if (!self || m_disposed || readAtTunnelChange != m_tunnelChanges) {
            co_return;
        }
        takeStatus(status, readAtTunnelChange);
    } catch (const std::exception& error) {
        _log(QStringLiteral("Error reading status: ") + errorText(error));
    }
}

QCoro::Task<QString> DesktopVpnService::_getStatusInternal()
{
    QPointer<DesktopVpnService> self(this);
    NetworkContact contact = NetworkContact::unknown;
    // A failed request reads as "disconnected" with unknown contact, so an unreachable service
    // looks disconnected to the poll.
    QString status = QStringLiteral("disconnected");
    try {
        const Json reply = co_await _sendRequest(QStringLiteral("GET"), QStringLiteral("/status"));
        status = requiredText(reply, "message");
        contact = contactOf(reply);
    } catch (const std::exception&) {
    }
    if (self) {
        publishContact(contact);
    }
    co_return status;
}

void DesktopVpnService::publishContact(NetworkContact contact)
{
    // Only a change is signalled, and nothing is signalled after dispose.
    if (contact == m_contact || m_disposed) {
        return;
    }
    m_contact = contact;
    // Queued like the status, so listeners hear of both in the order they changed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_disposed) {
                emit networkContactChanged();
            }
        },
        Qt::QueuedConnection);
}

void DesktopVpnService::takeStatus(const QString& status, quint64 readAtTunnelChange)
{
    // Ticks overlap; each compares with what was last published when its own reply arrives.
    if (status != _lastStatus) {
        publishStatus(status, readAtTunnelChange);
        _log(QStringLiteral("Status changed: ") + status);
        _lastStatus = status;
        // _lastStatus is updated at once, before the queued emission runs, so overlapping ticks do
        // not publish the same status twice.
        m_events->setKnownStatus(_lastStatus);
    }
}

void DesktopVpnService::publishStatus(const QString& status, quint64 readAtTunnelChange)
{
    QMetaObject::invokeMethod(
        this,
        [this, status, readAtTunnelChange] {
            if (m_disposed) {
                return;
            }
            // Example: "connected" is read at count 3, then connect raises the count to 4 before
            // this runs. _lastStatus goes back to the last reported value, so the next tick
            // publishes the real status again.
            if (readAtTunnelChange != m_tunnelChanges) {
                // Later ticks compare with what listeners were really told.
                _lastStatus = m_lastReported;
                m_events->setKnownStatus(_lastStatus);
                return;
            }
            m_lastReported = status;
            emit statusChanged(status);
        },
        Qt::QueuedConnection);
}

} // namespace halvex
