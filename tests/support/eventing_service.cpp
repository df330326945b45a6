/*
 * Plays a numbered, capped log and long-polled event requests on a ScriptableService by installing
 * handlers for /logs and /events, and rescripts /status whenever the status word or lighthouse
 * contact changes. Every change to the log or the status calls wakeHeld, which answers the held
 * event requests that now have news; the rest wait until their wait time runs out. Both handlers
 * build their answer through body, which picks the lines after the caller's cursor or else the
 * whole log.
 */
#include "support/eventing_service.h"

#include <QUrlQuery>

namespace halvex::test {

namespace {

std::optional<qint64> numberItem(const QUrlQuery& query, const QString& name)
{
    // Missing or non-numeric items give nullopt, because toLongLong fails on them.
    bool ok = false;
    const qint64 value = query.queryItemValue(name).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QUrlQuery queryOf(const RecordedRequest& request)
{
    // Takes everything after the first '?'; a target without one gives an empty query.
    return QUrlQuery(request.target.section(u'?', 1));
}

} // namespace

EventingService::EventingService(ScriptableService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_logName(QStringLiteral("log-0"))
{
    m_service.setHandler(u"/logs"_qs, [this](const RecordedRequest& request, PendingReply reply) {
        answerLogs(request, std::move(reply));
    });
    m_service.setHandler(u"/events"_qs, [this](const RecordedRequest& request, PendingReply reply) {
        answerEvents(request, std::move(reply));
    });
    // Scripts /status at once with the initial word, disconnected.
    setStatus(m_status);
}

void EventingService::append(const QString& line)
{
    m_lines.append(line);
    // Numbers keep rising when the cap drops old lines, so first moves up instead of the lines
    // being renumbered.
    ++m_next;
    while (m_lines.size() > m_cap) {
        m_lines.removeFirst();
    }
    wakeHeld();
}

void EventingService::setStatus(const QString& word)
{
    m_status = word;
    scriptStatus();
    wakeHeld();
}

void EventingService::setLighthouseContact(std::optional<bool> answering)
{
    m_contact = answering;
    scriptStatus();
    // An unknown contact, nullopt, logs the answering line as if contact were back.
    append(answering.value_or(true) ? u"A lighthouse answers again"_qs
                                    : u"No contact with the network: no lighthouse has answered lately"_qs);
}

void EventingService::scriptStatus()
{
    Json reply{{"message", m_status.toStdString()}};
    addContact(reply);
    m_service.setReply(u"/status"_qs, ScriptedReply::json(200, reply));
}

void EventingService::addContact(Json& reply) const
{
    if (m_contact) {
        reply["lighthouseContact"] = *m_contact;
    }
}

void EventingService::restart()
{
    m_lines.clear();
    m_next = 1;
    // Names run log-1, log-2 and so on; a held request that names the old log gets the whole new
    // one.
    m_logName = u"log-" + QString::number(++m_restarts);
    wakeHeld();
}

void EventingService::setCap(qsizetype lines)
{
    m_cap = lines;
    // Lowering the cap drops the oldest lines without waking the held requests.
    while (m_lines.size() > m_cap) {
        m_lines.removeFirst();
    }
}

qsizetype EventingService::heldRequests() const
{
    qsizetype open = 0;
    for (const Held& held : m_held) {
        // Requests answered by their timer stay listed until the next wake or drop, so only
        // replies that are still open are counted.
        open += held.reply.isOpen() ? 1 : 0;
    }
    return open;
}

void EventingService::dropHeld()
{
    for (Held& held : m_held) {
        held.reply.send(ScriptedReply::drop());
    }
    m_held.clear();
}

Json EventingService::body(const std::optional<qint64>& after, const QString& log) const
{
    const qint64 first = m_next - m_lines.size();
    // Lines after the cursor when it points into this log's kept lines; the
    // whole log otherwise.
    const bool continues = after && log == m_logName && *after >= first - 1 && *after < m_next;
    const qint64 from = continues ? *after + 1 : first;
    QString text;
    for (qint64 number = from; number < m_next; ++number) {
        text += m_lines.at(number - first) + u'\n';
    }
    Json reply = Json::object();
    reply["message"] = m_status.toStdString();
    reply["data"] = text.toStdString();
    reply["log"] = m_logName.toStdString();
    reply["first"] = first;
    reply["next"] = m_next;
    reply["from"] = from;
    addContact(reply);
    return reply;
}

void EventingService::answerLogs(const RecordedRequest& request, PendingReply reply) const
{
    const QUrlQuery query = queryOf(request);
    Json answer = body(numberItem(query, u"after"_qs), query.queryItemValue(u"log"_qs));
    // Log answers always say ok in place of the status word.
    answer["message"] = "ok";
    reply.send(ScriptedReply::json(200, answer));
}

void EventingService::answerEvents(const RecordedRequest& request, PendingReply reply)
{
    if (m_eventsMissing) {
        reply.send(ScriptedReply::json(404, Json{{"message", "Not found: /events"}}));
        return;
    }
    const QUrlQuery query = queryOf(request);
    Held held;
    held.reply = reply;
    if (query.hasQueryItem(u"status"_qs)) {
        // The status is kept only when given, so a request without one always counts as having
        // news.
        held.status = query.queryItemValue(u"status"_qs, QUrl::FullyDecoded);
    }
    held.after = numberItem(query, u"after"_qs);
    held.log = query.queryItemValue(u"log"_qs);
    if (hasNews(held)) {
        reply.send(ScriptedReply::json(200, body(held.after, held.log)));
        return;
    }
    // A missing wait counts as 0, which answers on the next event-loop turn; the timer answers
    // with whatever the log holds by then.
    const qint64 wait = numberItem(query, u"wait"_qs).value_or(0);
    m_held.push_back(held);
    QTimer::singleShot(std::chrono::milliseconds(wait), this, [this, held]() mutable {
        held.reply.send(ScriptedReply::json(200, body(held.after, held.log)));
    });
}

bool EventingService::hasNews(const Held& held) const
{
    if (!held.status || *held.status != m_status) {
        return true;
    }
    // There is also news when there is no cursor, when the cursor names another log, or when lines
    // exist past the cursor.
    return !held.after || held.log != m_logName || *held.after + 1 < m_next;
}

void EventingService::wakeHeld()
{
    std::vector<Held> still;
    for (Held& held : m_held) {
        // Closed replies, whether answered or dropped, are discarded here; open ones without news
        // are kept.
        if (!held.reply.isOpen()) {
            continue;
        }
        if (hasNews(held)) {
            held.reply.send(ScriptedReply::json(200, body(held.after, held.log)));
        } else {
            still.push_back(held);
        }
    }
    m_held = std::move(still);
}

} // namespace halvex::test
