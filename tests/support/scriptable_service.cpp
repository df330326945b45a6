/*
 * Serves scripted HTTP/1.1 replies on loopback. acceptConnections() gives each socket a buffer in
 * m_buffers. readFrom() gathers bytes until the head and body are complete, records the request
 * and picks a script or a path handler. respond() then writes by reply kind. m_buffers doubles as
 * the set of live connections: stop() and the disconnected handler both remove from it, and only
 * the one that removes a socket deletes it.
 */
#include "support/scriptable_service.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace halvex::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 401:
        return QByteArrayLiteral("Unauthorized");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    default:
        return QByteArrayLiteral("Status");
    }
}

// The Content-Length given may differ from the bytes actually sent, which is how a stall announces
// more than it delivers; "Connection: close" matches the one request per connection that
// readFrom() reads.
QByteArray head(int status, const QByteArray& contentType, qint64 contentLength)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) {
        bytes += "Content-Type: " + contentType + "\r\n";
    }
    bytes += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    return bytes;
}

} // namespace

ScriptedReply ScriptedReply::json(int status, const Json& body)
{
    return text(status, QByteArray::fromStdString(body.dump()), QByteArrayLiteral("application/json"));
}

ScriptedReply ScriptedReply::text(int status, QByteArray body, QByteArray contentType)
{
    ScriptedReply reply;
    reply.m_status = status;
    reply.m_body = std::move(body);
    reply.m_contentType = std::move(contentType);
    return reply;
}

ScriptedReply ScriptedReply::hang()
{
    ScriptedReply reply;
    reply.m_kind = Kind::hang;
    return reply;
}

ScriptedReply ScriptedReply::drop()
{
    ScriptedReply reply;
    reply.m_kind = Kind::drop;
    return reply;
}

ScriptedReply ScriptedReply::stall(int status, QByteArray partialBody)
{
    ScriptedReply reply = text(status, std::move(partialBody), QByteArrayLiteral("application/json"));
    reply.m_kind = Kind::stall;
    return reply;
}

ScriptedReply ScriptedReply::after(std::chrono::milliseconds delay) const
{
    ScriptedReply reply = *this;
    reply.m_delay = delay;
    return reply;
}

PendingReply::PendingReply(ScriptableService* service, QTcpSocket* socket)
    : m_service(service)
    , m_socket(socket)
{
}

// The flag is shared by all copies and set before responding, so even a hang reply counts as the
// answer for every copy.
void PendingReply::send(const ScriptedReply& reply)
{
    if (!isOpen()) {
        return;
    }
    *m_sent = true;
    m_service->respond(m_socket, reply);
}

bool PendingReply::isOpen() const
{
    // The QPointers turn null once the service or socket is deleted, for example by stop() or
    // after a disconnect, so a late send() does nothing.
    return !*m_sent && m_service && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

ScriptableService::ScriptableService(QObject* parent)
    : QObject(parent)
    , m_fallback(ScriptedReply::json(404, Json{{"message", "not found"}}))
{
}

ScriptableService::~ScriptableService()
{
    stop();
}

// Any previous server and its connections are torn down first. With port 0 the system picks a
// port, which m_port records; on failure m_port keeps its old value.
bool ScriptableService::start(quint16 port)
{
    stop();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptableService::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    return true;
}

void ScriptableService::stop()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The keys are copied and the map cleared before aborting, because abort() can emit
    // disconnected. Its handler then finds nothing to remove and skips deleteLater(), so each
    // socket is deleted here just once.
    const QList<QTcpSocket*> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

bool ScriptableService::isListening() const
{
    return m_server && m_server->isListening();
}

QUrl ScriptableService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl ScriptableService::refusingBaseUrl()
{
    // The port was just free; nothing of ours listens on it any more.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void ScriptableService::setReply(const QString& target, const ScriptedReply& reply)
{
    m_scripts.insert(target, {reply});
}

void ScriptableService::setReplies(const QString& target, const QList<ScriptedReply>& replies)
{
    Q_ASSERT(!replies.isEmpty());
    m_scripts.insert(target, replies);
}

void ScriptableService::setFallbackReply(const ScriptedReply& reply)
{
    m_fallback = reply;
}

void ScriptableService::setHandler(const QString& path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

QList<RecordedRequest> ScriptableService::requestsTo(const QString& target) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.target == target) {
            matching.append(request);
        }
    }
    return matching;
}

// Loops because one newConnection signal can cover several pending sockets. Each socket is
// parented to the service and starts with an empty buffer.
void ScriptableService::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_buffers.remove(socket) > 0) {
                socket->deleteLater();
            }
        });
    }
}

void ScriptableService::readFrom(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket)) {
        return;
    }
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }

    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "GET /status HTTP/1.1" splits into three parts; a line with fewer than two parts aborts the
    // connection.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    request.method = requestLine.at(0);
    request.target = QString::fromUtf8(requestLine.at(1));
    // Lines split on '\n' and trimmed lose their '\r'. Names are lowered to match
    // RecordedRequest's lookups, and a repeated header keeps its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
    }
    // A missing or unparsable Content-Length reads as 0. A 60-byte head plus the 4-byte "\r\n\r\n"
    // plus a 10-byte body needs 74 buffered bytes before going on.
    const qint64 length = request.header("content-length").toLongLong();
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);

    // One request per connection: the reply says "Connection: close".
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    m_requests.append(request);
    // "/config?setting=auto-connect" goes to the "/config" handler, but only if no script exists
    // for that exact target.
    const QString path = request.target.section(u'?', 0, 0);
    if (!m_scripts.contains(request.target) && m_handlers.contains(path)) {
        emit requestReceived(request);
        // The handler may stop the service: it is copied first.
        const Handler handler = m_handlers.value(path);
        handler(request, PendingReply(this, socket));
        return;
    }
    // The reply is taken before the signal, so a slot that changes scripts affects only later
    // requests; for handlers the signal comes first.
    const ScriptedReply reply = nextReply(request.target);
    emit requestReceived(request);

    if (reply.delay().count() > 0) {
        // The timer uses the socket as context, so if the socket is deleted first, the reply is
        // dropped.
        QTimer::singleShot(reply.delay(), socket, [this, socket, reply] { respond(socket, reply); });
    } else {
        respond(socket, reply);
    }
}

ScriptedReply ScriptableService::nextReply(const QString& target)
{
    const auto script = m_scripts.find(target);
    if (script == m_scripts.end()) {
        return m_fallback;
    }
    // With [401, 200], the first request gets 401 and every later one 200, because the last reply
    // is never removed.
    if (script->size() > 1) {
        return script->takeFirst();
    }
    return script->first();
}

void ScriptableService::respond(QTcpSocket* socket, const ScriptedReply& reply)
{
    switch (reply.kind()) {
    case ScriptedReply::Kind::hang:
        return;
    case ScriptedReply::Kind::drop:
        socket->abort();
        return;
    case ScriptedReply::Kind::stall:
        // Announces 1024 bytes more than it writes and leaves the connection open, so the client
        // waits for a body that never completes.
        socket->write(head(reply.status(), reply.contentType(), reply.body().size() + 1024));
        socket->write(reply.body());
        return;
    case ScriptedReply::Kind::answer:
        socket->write(head(reply.status(), reply.contentType(), reply.body().size()));
        socket->write(reply.body());
        socket->disconnectFromHost();
        return;
    }
}

} // namespace halvex::test
