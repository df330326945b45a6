#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace halvex::test {

// One scripted answer of the ScriptableService.
//
//   ScriptedReply::json(200, {{"message", "connected"}})
//   ScriptedReply::json(401, {{"message", "UNAUTHORIZED"}}).after(50ms)
//   ScriptedReply::text(500, "oops")     // a body that is not JSON
//   ScriptedReply::hang()                // reads the request, never answers
//   ScriptedReply::drop()                // closes the connection unanswered
//   ScriptedReply::stall(200, "{\"mess") // headers and part of the body, then silence
class ScriptedReply final
{
public:
    enum class Kind
    {
        answer,
        hang,
        drop,
        stall
    };

    static ScriptedReply json(int status, const Json& body);
    static ScriptedReply text(int status, QByteArray body, QByteArray contentType = QByteArrayLiteral("text/plain"));
    static ScriptedReply hang();
    static ScriptedReply drop();
    // Announces a body longer than partialBody, sends the part and stops.
    static ScriptedReply stall(int status, QByteArray partialBody);

    // Acts only after delay (an answer, a drop or a stall).
    ScriptedReply after(std::chrono::milliseconds delay) const;

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    const QByteArray& contentType() const { return m_contentType; }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    Kind m_kind = Kind::answer;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    std::chrono::milliseconds m_delay{0};
};

// A request as the service received it.
struct RecordedRequest
{
    QByteArray method;
    // The path with its query, as sent.
    QString target;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    Json jsonBody() const { return Json::parse(body.cbegin(), body.cend(), nullptr, false); }
};

class ScriptableService;

// The answer to one request, to be sent now or later (a long poll). Copies
// share the request; the first send() answers it, later ones do nothing, and
// a request whose connection went away takes nothing.
class PendingReply final
{
public:
    PendingReply() = default;
    PendingReply(ScriptableService* service, QTcpSocket* socket);

    void send(const ScriptedReply& reply);
    bool isOpen() const;

private:
    QPointer<ScriptableService> m_service;
    QPointer<QTcpSocket> m_socket;
    std::shared_ptr<bool> m_sent = std::make_shared<bool>(false);
};

// A loopback HTTP/1.1 service whose answers a test scripts per request target
// ("/status", "/config?setting=auto-connect"). It records every request and
// runs on the test's own event loop, so it answers while the test awaits the
// client. Targets without a script get the fallback reply, by default 404
// with {"message": "not found"}.
class ScriptableService final : public QObject
{
    Q_OBJECT

public:
    explicit ScriptableService(QObject* parent = nullptr);
    ~ScriptableService() override;

    // Listens on 127.0.0.1 at port, or at an ephemeral port when 0.
    bool start(quint16 port = 0);
    // Stops listening and closes every open connection, hanging ones included.
    void stop();
    bool isListening() const;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    QUrl baseUrl() const;

    // Every request to target gets reply.
    void setReply(const QString& target, const ScriptedReply& reply);
    // Requests to target get these replies in turn; the last one repeats.
    void setReplies(const QString& target, const QList<ScriptedReply>& replies);
    void setFallbackReply(const ScriptedReply& reply);
    // Requests to target get the fallback again (or go to a handler).
    void clearReply(const QString& target) { m_scripts.remove(target); }

    // Requests to `path` (their target without the query) are answered by
    // code, now or later; scripts for a whole target still come first.
    using Handler = std::function<void(const RecordedRequest& request, PendingReply reply)>;
    void setHandler(const QString& path, Handler handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& target) const;
    qsizetype requestCount(const QString& target) const { return requestsTo(target).size(); }
    void clearRequests() { m_requests.clear(); }

    // An address on which nothing listens: connections are refused.
    static QUrl refusingBaseUrl();

signals:
    void requestReceived(const RecordedRequest& request);

private:
    friend class PendingReply;
    void acceptConnections();
    void readFrom(QTcpSocket* socket);
    ScriptedReply nextReply(const QString& target);
    void respond(QTcpSocket* socket, const ScriptedReply& reply);

    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QMap<QString, QList<ScriptedReply>> m_scripts;
    QMap<QString, Handler> m_handlers;
    ScriptedReply m_fallback;
    QList<RecordedRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace halvex::test
