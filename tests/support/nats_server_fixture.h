#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace halvex::test {

// A real nats-server on an ephemeral 127.0.0.1 port with user/password
// authentication: the device's account and one for the test's responder.
// It can also listen where a lighthouse would, on another loopback address
// and its fixed port.
class NatsServerFixture final
{
public:
    static constexpr const char* deviceUser = "device-1";
    static constexpr const char* devicePassword = "device-key-0123456789";
    static constexpr const char* responderUser = "responder";
    static constexpr const char* responderPassword = "responder-pw";

    NatsServerFixture();
    // `port` 0 is an ephemeral one.
    NatsServerFixture(const QString& host, int port);
    ~NatsServerFixture();
    NatsServerFixture(const NatsServerFixture&) = delete;
    NatsServerFixture& operator=(const NatsServerFixture&) = delete;

    // False when the server could not be started; `error()` says why.
    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    const QString& error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// Answers requests on one subject from a script, on the client library's own
// thread: a payload after a delay, or nothing at all.
class NatsResponder final
{
public:
    NatsResponder(int port, const char* subject);
    NatsResponder(const QString& host, int port, const char* subject);
    ~NatsResponder();
    NatsResponder(const NatsResponder&) = delete;
    NatsResponder& operator=(const NatsResponder&) = delete;

    bool isReady() const;

    void answerWith(const QByteArray& payload, std::chrono::milliseconds delay = {});
    void staySilent();

    int requestCount() const;
    // Payload size of the last request, -1 before the first one.
    qsizetype lastRequestSize() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace halvex::test
