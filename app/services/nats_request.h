#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace halvex {

// One NATS client connection. Every call blocks (up to its limit) and must run
// on a worker thread, never on the UI thread.
class NatsConnection final
{
public:
    struct Outcome
    {
        std::shared_ptr<NatsConnection> connection; // set on success
        QString error;                              // the client's failure text otherwise
    };
    struct Reply
    {
        QByteArray payload;
        QString error; // empty on success
    };

    // One attempt, no reconnection, verbose off. The password never appears
    // in the failure text.
    static Outcome
    connect(const QString& url, const QString& user, const QString& password, std::chrono::milliseconds connectLimit);

    ~NatsConnection();
    NatsConnection(const NatsConnection&) = delete;
    NatsConnection& operator=(const NatsConnection&) = delete;

    // Request with an empty payload; the first message on the reply inbox
    // is the reply.
    Reply request(const QString& subject, std::chrono::milliseconds replyLimit);
    void close();

private:
    struct Handle;
    explicit NatsConnection(std::unique_ptr<Handle> handle, QString password);

    std::unique_ptr<Handle> m_handle;
    QString m_password;
};

} // namespace halvex
