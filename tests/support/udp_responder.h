#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

namespace halvex::test {

// A UDP socket on 127.0.0.1 that records every datagram it receives and
// answers from the Nth one on (never, when `answerFrom` is 0).
class UdpResponder final : public QObject
{
    Q_OBJECT
public:
    explicit UdpResponder(int answerFrom = 1, QObject* parent = nullptr);

    quint16 port() const { return m_socket.localPort(); }
    QString endpoint() const;
    const QList<QByteArray>& received() const { return m_received; }

private:
    void readPending();

    QUdpSocket m_socket;
    int m_answerFrom;
    QList<QByteArray> m_received;
};

// A loopback port with nothing bound to it: datagrams sent there vanish.
quint16 unusedUdpPort();

} // namespace halvex::test
