#pragma once

#include "logs/service_log_update.h"

#include "services/service_timings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace halvex {

class RequestAbort;
class ServiceConnection;

// Our service's event requests: "/events" answers as soon as the service's
// status word differs from the one the app knows, or its log has lines after
// the app's cursor, and otherwise after a wait; the answer carries the word
// and the new lines, numbered as "/logs" numbers them, and the next request
// goes out at once. Nothing is missed between two requests: each asks for the
// lines after the last one it was given.
//
// A service that answers 404, or answers with something else than events,
// has none: the stream ends for good and the caller keeps polling as the
// protocol says. Any other failure (the service is down, restarting, refuses
// the secret) interrupts the stream until a later request succeeds; the
// caller polls meanwhile.
class ServiceEventStream final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        stopped,
        // The first request is on its way.
        starting,
        // The last request was answered.
        live,
        // The last request failed; another follows after a pause.
        interrupted,
        // The service has no event requests.
        unsupported,
    };
    Q_ENUM(State)

    // `tunnelChanges` counts the start and stop requests sent: a word read
    // while one was sent says nothing about the tunnel after it.
    ServiceEventStream(std::shared_ptr<const ServiceConnection> connection,
                       ServiceTimings timings,
                       std::function<quint64()> tunnelChanges,
                       QObject* parent = nullptr);
    ~ServiceEventStream() override;

    // Starts asking with this secret; a running stream starts over with it.
    void start(const QString& secret);
    void stop();

    State state() const { return m_state; }
    bool isLive() const { return m_state == State::live; }

    // The status word the app last published: the service answers at once
    // when its own differs.
    void setKnownStatus(const QString& word) { m_knownStatus = word; }

signals:
    void stateChanged(halvex::ServiceEventStream::State state);
    // The service's status word, as it sent it; sent with every answer.
    void statusReported(const QString& word);
    // Whether a lighthouse answered lately, as the answer that carried the
    // word told it (right after statusReported); none when it left it out.
    void networkContactReported(std::optional<bool> answering);
    // The log lines an answer carried.
    void logUpdated(const halvex::ServiceLogUpdate& update);

private:
    QCoro::Task<void> run(quint64 run);
    // Waits before asking again; stop() ends the wait.
    QCoro::Task<void> pauseBeforeRetry();
    QString requestPath() const;
    void setState(State state);
    // Ends the request and the pause under way, if any.
    void interrupt();

    std::shared_ptr<const ServiceConnection> m_connection;
    ServiceTimings m_timings;
    std::function<quint64()> m_tunnelChanges;
    QString m_secret;
    std::optional<QString> m_knownStatus;
    std::optional<ServiceLogCursor> m_cursor;
    State m_state = State::stopped;
    // Each start begins a run; a run that is no longer the current one ends.
    quint64 m_run = 0;
    std::shared_ptr<RequestAbort> m_request;
    std::weak_ptr<QTimer> m_pause;
};

} // namespace halvex
