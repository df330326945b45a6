/*
 * Starts a nats-server child with two password accounts and learns its port from the server's log.
 * NatsResponder connects as the responder account and answers one subject from a script. The
 * script lives in State, which is shared between the test thread, setting it under the mutex, and
 * the client library's thread, running onMessage for each request. The counters are atomics, so
 * requestCount() and lastRequestSize() need no lock.
 */
#include "support/nats_server_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <nats/nats.h>

namespace halvex::test {

NatsServerFixture::NatsServerFixture()
    : NatsServerFixture(QStringLiteral("127.0.0.1"), 0)
{
}

NatsServerFixture::NatsServerFixture(const QString& host, int port)
{
    const QString configPath = m_dir.filePath(QStringLiteral("nats-server.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = config.errorString();
        return;
    }
    // A port of 0 is written as -1, which asks nats-server for a random free port; the real port
    // is read back from the output below.
    config.write(QStringLiteral("host: %5\n"
                                "port: %6\n"
                                "authorization {\n"
                                "  users = [\n"
                                "    {user: \"%1\", password: \"%2\"}\n"
                                "    {user: \"%3\", password: \"%4\"}\n"
                                "  ]\n"
                                "}\n")
                     .arg(QString::fromLatin1(deviceUser),
                          QString::fromLatin1(devicePassword),
                          QString::fromLatin1(responderUser),
                          QString::fromLatin1(responderPassword),
                          host,
                          port > 0 ? QString::number(port) : QStringLiteral("-1"))
                     .toUtf8());
    config.close();

    // Channels are merged so the log lines searched for below are found whichever stream the
    // server writes them to.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/sbin/nats-server"), {QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return;
    }
    const QRegularExpression listening(QStringLiteral("Listening for client connections on ") +
                                       QRegularExpression::escape(host) + QStringLiteral(":(\\d+)"));
    QByteArray output;
    QElapsedTimer elapsed;
    elapsed.start();
    // Polls the growing output for ten seconds, 200 ms at a time, until both the listening line
    // for this host and the ready line appear. A server that exits early ends the wait, and its
    // output becomes the error.
    while (elapsed.elapsed() < 10000) {
        m_process.waitForReadyRead(200);
        output += m_process.readAll();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch() && output.contains("Server is ready")) {
            m_port = match.captured(1).toInt();
            return;
        }
        if (m_process.state() == QProcess::NotRunning) {
            break;
        }
    }
    m_error = QStringLiteral("nats-server did not start: ") + QString::fromUtf8(output);
}

NatsServerFixture::~NatsServerFixture()
{
    // terminate() comes first; kill() follows if the server has not ended within five seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

struct NatsResponder::State
{
    QMutex mutex;
    QByteArray payload;
    bool silent = false;
    std::chrono::milliseconds delay{0};
    std::atomic<int> requests{0};
    std::atomic<qsizetype> lastRequestSize{-1};
    natsConnection* connection = nullptr;
    natsSubscription* subscription = nullptr;

    // Copies the script under the lock and publishes outside it, so a test changing the script
    // never waits on the delay. The sleep holds up the library thread that runs this callback.
    static void onMessage(natsConnection* connection, natsSubscription*, natsMsg* message, void* closure)
    {
        auto* state = static_cast<State*>(closure);
        // Recorded before anything else, so silent and reply-less requests count too.
        state->lastRequestSize = natsMsg_GetDataLength(message);
        ++state->requests;
        QByteArray payload;
        bool silent = false;
        std::chrono::milliseconds delay{0};
        {
            QMutexLocker lock(&state->mutex);
            payload = state->payload;
            silent = state->silent;
            delay = state->delay;
        }
        const char* reply = natsMsg_GetReply(message);
        // Requests without a reply subject are counted but never answered.
        if (!silent && reply != nullptr) {
            QThread::msleep(static_cast<unsigned long>(delay.count()));
            natsConnection_Publish(connection, reply, payload.constData(), int(payload.size()));
        }
        natsMsg_Destroy(message);
    }
};

NatsResponder::NatsResponder(int port, const char* subject)
    : NatsResponder(QStringLiteral("127.0.0.1"), port, subject)
{
}

NatsResponder::NatsResponder(const QString& host, int port, const char* subject)
    : m_state(std::make_unique<State>())
{
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    const QByteArray url = "nats://" + host.toLatin1() + ':' + QByteArray::number(port);
    natsOptions_SetURL(options, url.constData());
    natsOptions_SetUserInfo(options, NatsServerFixture::responderUser, NatsServerFixture::responderPassword);
    // On a failed connect both handles stay null and isReady() returns false.
    if (natsConnection_Connect(&m_state->connection, options) == NATS_OK) {
        natsConnection_Subscribe(
            &m_state->subscription, m_state->connection, subject, &State::onMessage, m_state.get());
        // The subscription is live on the server once a round trip has passed.
        natsConnection_FlushTimeout(m_state->connection, 5000);
    }
    natsOptions_Destroy(options);
}

NatsResponder::~NatsResponder()
{
    // The subscription is destroyed before the connection it belongs to.
    if (m_state->subscription != nullptr) {
        natsSubscription_Unsubscribe(m_state->subscription);
        natsSubscription_Destroy(m_state->subscription);
    }
    if (m_state->connection != nullptr) {
        natsConnection_Destroy(m_state->connection);
    }
}

bool NatsResponder::isReady() const
{
    return m_state->subscription != nullptr;
}

void NatsResponder::answerWith(const QByteArray& payload, std::chrono::milliseconds delay)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->payload = payload;
    // A new answer also ends any earlier staySilent().
    m_state->silent = false;
    m_state->delay = delay;
}

void NatsResponder::staySilent()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->silent = true;
}

int NatsResponder::requestCount() const
{
    return m_state->requests.load();
}

qsizetype NatsResponder::lastRequestSize() const
{
    return m_state->lastRequestSize.load();
}

} // namespace halvex::test
