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

private:
    void onNewConnection();

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_hang = false;
    QList<QByteArray> m_paths;
};

} // namespace halvex::test
