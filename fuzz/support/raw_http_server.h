#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace halvex::fuzz {

// A loopback server that answers every request with the same raw bytes,
// status line and headers included, then closes the connection: whatever a
// broken or hostile service could send.
class RawHttpServer final : public QObject
{
public:
    RawHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &RawHttpServer::accept);
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort())); }

    void setAnswer(QByteArray answer) { m_answer = std::move(answer); }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The requests carry no body: the end of the headers is the end.
                m_requests[socket] += socket->readAll();
                if (m_requests[socket].contains("\r\n\r\n")) {
                    m_requests.remove(socket);
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                }
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

} // namespace halvex::fuzz
