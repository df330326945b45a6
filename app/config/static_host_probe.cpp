/*
 * Sends one probe datagram to a Nebula endpoint and waits for a reply, then wraps that into a
 * bounded series of attempts. pingNebula finds the target address through probeTarget and throws
 * on any failure. pingSucceeds turns that into a bool. probeStaticHost repeats it, racing each try
 * against the attempt limit, until one answers.
 */
#include "config/static_host_probe.h"

#include "core/deadline.h"
#include "core/errors.h"
#include "core/pending_work.h"
#include "document/ip_literal.h"

#include "platform/host_resolver.h"

#include <QCoroSignal>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace halvex {

QByteArray nebulaProbeDatagram()
{
    // Zero-filled, so every byte not set below is 0.
    QByteArray datagram(17, '\0');
    datagram[0] = 0x01;  // version 0, type 1 (handshake)
    datagram[1] = 0x01;  // subtype 1
    datagram[16] = 0x01; // big-endian message counter 1, last byte
    return datagram;
}

namespace {

QCoro::Task<QHostAddress> probeTarget(QString host, StaticHostOptions options)
{
    // An IP literal needs no lookup. A name is resolved under the ping lookup limit, and its first
    // answer is used whatever its family.
    if (const auto literal = parseIpLiteral(host)) {
        co_return *literal;
    }
    QList<QHostAddress> answers;
    // A lookup error and an empty answer end the same way: one Exception naming the host.
    try {
        answers = co_await options.hostResolver().lookup(host, options.pingLookupLimit);
    } catch (const std::exception&) {
    }
    if (answers.isEmpty()) {
        throw Exception(QStringLiteral("Failed to resolve host: ") + host);
    }
    co_return answers.first();
}

} // namespace

QCoro::Task<void> pingNebula(QString endpoint, StaticHostOptions options)
{
    const auto [host, portText] = splitHostPort(endpoint);
    // splitHostPort leaves the host empty only for a blank endpoint. It does not check the port,
    // so the port is checked here.
    if (host.isEmpty()) {
        throw Exception(QStringLiteral("Invalid target format. Expected host:port"));
    }
    bool isNumber = false;
    const int port = portText.toInt(&isNumber);
    if (!isNumber || port < 0 || port > 65535) {
        throw Exception(QStringLiteral("Invalid port number"));
    }
    const QHostAddress target = co_await probeTarget(host, options);

    // A local object of this coroutine: the socket closes on every way out,
    // also when the caller has stopped waiting for us.
    QUdpSocket socket;
    // The socket binds to the wildcard address of the target's family on a port the system picks,
    // so the datagram can be sent to an IPv4 or an IPv6 target.
    const QHostAddress wildcard =
        target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4;
    if (!socket.bind(wildcard, 0)) {
        throw Exception(socket.errorString());
    }
    if (socket.writeDatagram(nebulaProbeDatagram(), target, quint16(port)) < 0) {
        throw Exception(socket.errorString());
    }
    // Whenever the PendingOperation callback runs, its readyRead wakes the wait below, where
    // throwIfCancelled is checked before anything else.
    const PendingOperation pending([&socket] { Q_EMIT socket.readyRead(); });
    // The silence limit restarts with every socket event.
    while (!socket.hasPendingDatagrams()) {
        const auto event = co_await qCoro(&socket, &QUdpSocket::readyRead, options.pingSilenceLimit);
        pending.throwIfCancelled();
        // An empty optional means no readyRead came within the silence limit.
        if (!event.has_value()) {
            throw Exception(QStringLiteral("Timeout"));
        }
        // A wake-up with no datagram waiting loops again while the socket stays bound. One that
        // finds it no longer bound ends the probe.
        if (!socket.hasPendingDatagrams() && socket.state() != QAbstractSocket::BoundState) {
            throw Exception(QStringLiteral("No response received"));
        }
    }
    socket.receiveDatagram(); // any datagram from anyone counts as the answer
}

namespace {

QCoro::Task<bool> pingSucceeds(QString endpoint, StaticHostOptions options)
{
    try {
        co_await pingNebula(endpoint, options);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

QCoro::Task<bool> probeStaticHost(QString endpoint, StaticHostOptions options)
{
    for (int attempt = 0; attempt < options.attempts; ++attempt) {
        QCoro::Task<bool> attemptTask = pingSucceeds(endpoint, options);
        // An empty result counts like a failed ping. With the defaults of three attempts of 1000
        // ms, the probe is bounded by about three seconds.
        const std::optional<bool> answered = co_await raceAgainstLimit(std::move(attemptTask), options.attemptLimit);
        if (answered.value_or(false)) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace halvex
