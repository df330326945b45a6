/*
 * Serves one scripted reply on a loopback port chosen by the system, and counts the bytes written
 * and the connections closed.
 */
#include "support/one_file_http_server.h"

#include <QTcpSocket>

namespace halvex::test {

OneFileHttpServer::OneFileHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OneFileHttpServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl OneFileHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

void OneFileHttpServer::onNewConnection()
{
    // Each connection gathers its request in its own shared buffer until the blank line that ends
    // the headers arrives. The path is the second word of the request line, empty if that word is
    // missing, and it is recorded even when hanging.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { m_bytesSent += bytes; });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n")) {
                return;
            }
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            m_paths.append(words.value(1));
            if (m_hang) {
                return;
            }
            QByteArray reply =
                "HTTP/1.1 " + QByteArray::number(m_status) + " Scripted\r\nContent-Type: text/plain\r\n" +
                "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            // Content-Length and Connection: close let the client read the whole body;
            // disconnectFromHost closes only after the written bytes are flushed.
            socket->write(reply);
            socket->disconnectFromHost();
        });
    }
}

} // namespace halvex::test
