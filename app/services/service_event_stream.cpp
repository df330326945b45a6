/*
 * Keeps a long-poll loop of GET "/events" requests running in a coroutine and turns each answer
 * into log, status and contact signals. start() and stop() increment a run counter. run() checks
 * that counter, and a QPointer to the stream, after every suspension, and returns as soon as a
 * newer start, a stop or destruction has taken over. interrupt() aborts the pending request
 * through the shared RequestAbort and fires the retry timer at once, so a suspended run wakes up
 * and finds it is stale. The log cursor and the known status word feed requestPath(), so each
 * request asks only for what the app has not yet seen.
 */
#include "services/service_event_stream.h"

#include "core/pending_work.h"

#include "services/service_connection.h"
#include "services/service_log_reply.h"
#include "services/service_request_error.h"

#include <QCoroTimer>
#include <QPointer>
#include <QUrlQuery>

namespace halvex {

ServiceEventStream::ServiceEventStream(std::shared_ptr<const ServiceConnection> connection,
                                       ServiceTimings timings,
                                       std::function<quint64()> tunnelChanges,
                                       QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_timings(timings)
    , m_tunnelChanges(std::move(tunnelChanges))
{
}

ServiceEventStream::~ServiceEventStream()
{
    // Aborting here wakes a suspended run later, from the event loop. By then the QPointer reads
    // null, so the run returns without touching destroyed members.
    interrupt();
}

void ServiceEventStream::start(const QString& secret)
{
    interrupt();
    m_secret = secret;
    // The counter is incremented before run() starts, so an older run that is still suspended
    // compares unequal at its next check and ends. For example, m_run 3 becomes 4, and only the
    // run holding 4 keeps going.
    const quint64 run = ++m_run;
    setState(State::starting);
    this->run(run);
}

void ServiceEventStream::stop()
{
    // The counter is bumped before interrupt() wakes the old run, so that run already counts as
    // stale when it resumes.
    ++m_run;
    interrupt();
    setState(State::stopped);
}

void ServiceEventStream::interrupt()
{
    // Both end from the event loop, where the run sees it is over.
    if (m_request) {
        m_request->abort();
    }
    if (const std::shared_ptr<QTimer> pause = m_pause.lock()) {
        pause->start(0);
    }
}

QCoro::Task<void> ServiceEventStream::pauseBeforeRetry()
{
    // Not a child of the stream: it outlives the stream while the run unwinds.
    const auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // Only a weak reference is kept, so interrupt() can fire the timer while the wait lasts and
    // finds nothing once the timer is gone.
    m_pause = timer;
    const PendingOperation pending([timer] { timer->start(0); });
    timer->start(m_timings.eventRetryDelay);
    co_await qCoro(*timer).waitForTimeout();
    pending.throwIfCancelled();
}

void ServiceEventStream::setState(State state)
{
    // A repeated state emits nothing, so a series of live answers yields a single stateChanged.
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged(state);
}

QString ServiceEventStream::requestPath() const
{
    // The service never holds a request longer than half the time the app
    // waits for an answer.
    const auto wait = std::min(m_timings.eventWait, m_timings.requestTimeout / 2);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("wait"), QString::number(wait.count()));
    if (m_knownStatus) {
        query.addQueryItem(QStringLiteral("status"), *m_knownStatus);
    }
    // The query's own items are fully encoded. The cursor part from serviceLogQuery is appended as
    // it comes, after '&'.
    QString path = u"/events?" + query.toString(QUrl::FullyEncoded);
    if (m_cursor) {
        path += u'&' + serviceLogQuery(*m_cursor);
    }
    return path;
}

QCoro::Task<void> ServiceEventStream::run(quint64 run)
{
    QPointer<ServiceEventStream> self(this);
    const auto current = [&self, run] {
        return self && self->m_run == run;
    };
    while (current()) {
        // This snapshot of the tunnel change counter is compared with the counter again once the
        // answer arrives.
        const quint64 changesAtRequest = m_tunnelChanges ? m_tunnelChanges() : 0;
        // The local copy of the connection keeps it alive across the await, even if the stream is
        // destroyed meanwhile.
        const std::shared_ptr<const ServiceConnection> connection = m_connection;
        const QString path = requestPath();
        const QString secret = m_secret;
        // Each request gets a fresh abort handle. It is stored in m_request so that interrupt()
        // can reach this request.
        const auto abort = std::make_shared<RequestAbort>();
        m_request = abort;
        std::optional<Json> reply;
        bool missing = false;
        try {
            reply = co_await connection->sendRequest(QStringLiteral("GET"), path, std::nullopt, secret, abort);
        } catch (const ServiceRequestError& error) {
            // Only a 404 marks the service as unsupported. Every other failure, including an
            // abort, leaves reply empty and leads to the interrupted state and a retry.
            missing = error.httpStatus() == 404;
        } catch (const std::exception&) {
        }
        // This check comes before any member is touched: the stream may be gone, or m_request may
        // belong to a newer run.
        if (!current()) {
            co_return;
        }
        m_request.reset();
        if (missing) {
            setState(State::unsupported);
            co_return;
        }

        std::optional<ServiceLogUpdate> update;
        if (reply) {
            try {
                update = serviceLogUpdateFromReply(*reply);
            } catch (const std::exception&) {
            }
        }
        std::optional<QString> word;
        std::optional<bool> contact;
        if (reply) {
            const auto message = reply->find("message");
            if (message != reply->end() && message->is_string()) {
                word = QString::fromStdString(message->get<std::string>());
            }
            const auto answering = reply->find("lighthouseContact");
            if (answering != reply->end() && answering->is_boolean()) {
                contact = answering->get<bool>();
            }
        }
        // A reply with no parsable update, no sequence or no string "message" counts as
        // unsupported. A missing "lighthouseContact" does not.
        if (reply && (!update || !update->sequence || !word)) {
            // An answer, but not of events: this service has none.
            setState(State::unsupported);
            co_return;
        }
        if (!reply) {
            // Down, restarting or refusing us: the caller polls until a later
            // request works.
            setState(State::interrupted);
            // When interrupt() fires the timer early, the loop resumes at once and the check at
            // the top ends the stale run.
            co_await pauseBeforeRetry();
            continue;
        }

        setState(State::live);
        const ServiceLogSequence& sequence = *update->sequence;
        const bool sameLog = m_cursor && m_cursor->log == sequence.log;
        // The cursor names the last line received. For example, next 42 stores 41, so the next
        // request asks for the lines after 41.
        m_cursor = ServiceLogCursor{sequence.log, sequence.next - 1};
        // The update is also emitted when there are no lines, if the log changed or this is the
        // first answer, so listeners learn of a fresh log.
        if (!update->text.isEmpty() || !sameLog) {
            emit logUpdated(*update);
            // A connected slot may call start() or stop(), or delete the stream, so the run checks
            // again before emitting more.
            if (!current()) {
                co_return;
            }
        }
        // A word read while a start or stop went out may describe the tunnel
        // before it; the next request, with the word the app knows, asks again.
        if (!m_tunnelChanges || m_tunnelChanges() == changesAtRequest) {
            emit statusReported(*word);
            if (!current()) {
                co_return;
            }
            // This follows the status word, and is nullopt when the reply had no boolean.
            emit networkContactReported(contact);
        }
    }
}

} // namespace halvex
