#pragma once

#include "support/scriptable_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <vector>

namespace halvex::test {

// Our service's numbered log and its event requests, played on a
// ScriptableService:
//
//   GET /logs[?after=N&log=NAME]   the lines after N of log NAME, or the whole
//                                  log when NAME is another log or N lies
//                                  outside the lines kept
//   GET /events?wait=MS[&status=WORD][&after=N&log=NAME]
//                                  the same and the status word, at once when
//                                  the word differs or lines came, else when
//                                  one of both happens or MS pass
//
// Lines are numbered from 1 in each log; a restart begins a new log, under a
// new name, from 1. At most `cap` lines are kept. "/status" is scripted to
// follow the word. Other targets keep their scripts.
class EventingService final : public QObject
{
    Q_OBJECT

public:
    explicit EventingService(ScriptableService& service, QObject* parent = nullptr);

    void append(const QString& line);
    void setStatus(const QString& word);
    // Whether a lighthouse answered lately, as "/status" and each event
    // answer tell it (none: left out). Like our service, it logs the change,
    // which wakes the held requests.
    void setLighthouseContact(std::optional<bool> answering);
    // The service starts afresh: an empty log under a new name.
    void restart();
    void setCap(qsizetype lines);
    // Event requests are answered 404, as by a service that has none.
    void setEventsMissing(bool missing) { m_eventsMissing = missing; }

    const QString& logName() const { return m_logName; }
    qint64 nextNumber() const { return m_next; }
    const QStringList& kept() const { return m_lines; }
    const QString& status() const { return m_status; }
    // Event requests being held open.
    qsizetype heldRequests() const;
    // Cuts the connections of the held event requests, unanswered.
    void dropHeld();

private:
    struct Held
    {
        PendingReply reply;
        std::optional<QString> status;
        std::optional<qint64> after;
        QString log;
    };

    // Scripts "/status" to tell the word and the contact.
    void scriptStatus();
    void addContact(Json& reply) const;
    void answerLogs(const RecordedRequest& request, PendingReply reply) const;
    void answerEvents(const RecordedRequest& request, PendingReply reply);
    // Answers the held requests that now have something to say.
    void wakeHeld();
    bool hasNews(const Held& held) const;
    Json body(const std::optional<qint64>& after, const QString& log) const;

    ScriptableService& m_service;
    QStringList m_lines;
    QString m_logName;
    int m_restarts = 0;
    qint64 m_next = 1;
    qsizetype m_cap = 5000;
    QString m_status = QStringLiteral("disconnected");
    std::optional<bool> m_contact;
    bool m_eventsMissing = false;
    std::vector<Held> m_held;
};

} // namespace halvex::test
