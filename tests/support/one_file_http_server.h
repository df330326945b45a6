#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

namespace halvex::test {

// A loopback HTTP server that answers every GET with one scripted reply, or
// never answers when told to hang. Runs on the test's own event loop.
class OneFileHttpServer final : public QObject
{
    Q_OBJECT

public:
    explicit OneFileHttpServer(QObject* parent = nullptr);

    void setReply(int status, QByteArray body)
    {
        m_status = status;
        m_body = std::move(body);
    }
    void setHang(bool hang) { m_hang = hang; }

    QUrl baseUrl() const;
    QList<QByteArray> requestedPaths() const { return m_paths; }
    // What reached the network so far, headers included, and how many
    // connections have ended: a client that stops a transfer half-way
    // leaves bytesSent() short of the whole reply.
    qint64 bytesSent() const { return m_bytesSent; }
    int closedConnections() const { return m_closed; }

private:
    void onNewConnection();

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_hang = false;
    QList<QByteArray> m_paths;
    qint64 m_bytesSent = 0;
    int m_closed = 0;
};

} // namespace halvex::test
