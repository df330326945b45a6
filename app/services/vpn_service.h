#pragma once

#include "logs/service_log_update.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace halvex {

// The app's handle on the background Tessarine service. The home controller,
// the devices list and the tray code against this interface; tests hand them a
// DesktopVpnService pointed at a loopback service.
//
// Failures of the asynchronous operations arrive as exceptions derived from
// halvex::Error (ServiceRequestError for protocol failures) through co_await,
// except where an operation says it never fails.
//
// The two streams are the signals statusChanged and logMessage. They are always
// delivered from the event loop after the emitting code has returned, never
// from inside the call that caused them, and stop for good after dispose().
// How much start-up makes sure of: that the service is installed, as new as
// the one shipped and paired (the desktop app, and commands that change
// things), or only that it answers and accepts the secret, installing it when
// it does not answer (a command that only reads).
enum class ServiceCheck
{
    full,
    answering,
};

class VpnService : public QObject
{
    Q_OBJECT

public:
    // Whether the network answers while the tunnel is up, as the service
    // last said: a lighthouse answered lately, or none did. A service that
    // does not say leaves it unknown.
    enum class NetworkContact
    {
        unknown,
        answering,
        silent
    };
    Q_ENUM(NetworkContact)

    using QObject::QObject;
    ~VpnService() override = default;

    // Loads the pairing secret, makes sure the service is installed, current
    // and paired, then starts the status poll. A service that rejects the
    // secret does not fail it: needsRepair() and pairingError() tell. Calling
    // it again reloads the secret, re-checks the service and restarts the poll.
    virtual QCoro::Task<void> initialize(ServiceCheck check = ServiceCheck::full) = 0;

    // Sends the processed configuration document (JSON text) and starts the tunnel.
    virtual QCoro::Task<void> connect(QString config) = 0;
    // Stops the tunnel. Never fails.
    virtual QCoro::Task<void> disconnect() = 0;

    // The service's status word, as it sent it.
    virtual QCoro::Task<QString> getStatus() = 0;
    // The service's log text; empty when it has none.
    virtual QCoro::Task<QString> getLogs() = 0;
    // What the service holds of its log after the cursor, from a service that
    // numbers its lines; the whole log, unnumbered, from one that does not
    // (and when there is no cursor yet).
    virtual QCoro::Task<ServiceLogUpdate> getLogUpdate(std::optional<ServiceLogCursor> cursor);
    // The tunnel table as JSON text; {"tunnels":[]} when the service cannot be
    // asked. Never fails. Read it with readTunnelTable().
    virtual QCoro::Task<QString> getTunnelStatus() = 0;

    // The service's own view for a diagnostics bundle (its versions, the
    // document it runs with secrets hidden, routes and resolver) as JSON
    // text; none from a service too old to offer it. Fails like any request
    // when the service cannot be asked.
    virtual QCoro::Task<std::optional<QString>> getDiagnostics();
    // The running service's version; none when it cannot be told.
    virtual QCoro::Task<std::optional<int>> getServiceVersion();

    virtual QCoro::Task<void> setAutoConnect(bool enabled) = 0;
    virtual QCoro::Task<bool> getAutoConnect() = 0;

    // Reinstalls the service with this user's secret (asks for administrator rights).
    virtual QCoro::Task<void> repairServicePairing() = 0;

    // Ends the status poll and closes both streams.
    virtual void dispose() = 0;

    // True while the service is known to reject this user's secret.
    virtual bool needsRepair() const = 0;
    // The explanation shown to the user when the service rejects the secret.
    virtual std::optional<QString> pairingError() const = 0;

    // As of the last status the service gave; networkContactChanged() tells
    // when it changes.
    virtual NetworkContact networkContact() const { return NetworkContact::unknown; }

    // True while the service tells of its status changes and new log lines as
    // they happen (statusChanged, logUpdated): nobody needs to ask it then.
    virtual bool pushesEvents() const { return false; }

signals:
    // A changed status word of the service, as it sent it.
    void statusChanged(const QString& status);
    // A log line of the client. The desktop client never emits it.
    void logMessage(const QString& line);
    // Delivered like statusChanged, after it when both changed.
    void networkContactChanged();
    // New lines of the service's log, as the service told them.
    void logUpdated(const halvex::ServiceLogUpdate& update);
    // pushesEvents() changed.
    void pushesEventsChanged(bool pushes);
};

} // namespace halvex
