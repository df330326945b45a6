/*
 * Binds a UDP socket to an ephemeral loopback port and records each datagram it reads. From the
 * answerFrom-th datagram on, it sends a fixed 16-byte reply back to the sender.
 */
#include "support/udp_responder.h"

#include <QNetworkDatagram>

namespace halvex::test {

UdpResponder::UdpResponder(int answerFrom, QObject* parent)
    : QObject(parent)
    , m_answerFrom(answerFrom)
{
    m_socket.bind(QHostAddress::LocalHost, 0);
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpResponder::readPending);
}

QString UdpResponder::endpoint() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port());
}

void UdpResponder::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        m_received.append(datagram.data());
        // With answerFrom 3, the first two datagrams get no reply and the third and each later one
        // do; 0 or less disables replies.
        if (m_answerFrom > 0 && m_received.size() >= m_answerFrom) {
            // What a Nebula node sends back for a handshake it cannot use.
            QByteArray answer(16, '\0');
            answer[0] = 0x12;
            m_socket.writeDatagram(answer, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    }
}

quint16 unusedUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort(); // released when `probe` closes
}

} // namespace halvex::test
