#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace halvex {

// One NATS client connection. Every call blocks (up to its limit) and must run
// on a worker thread, never on the UI thread.
//
// The client (with the TLS libraries it brings) lives in a library of its
// own, loaded the first time a connection is asked for, so an app that has
// not fetched its device list yet maps none of it.
class NatsConnection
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

    virtual ~NatsConnection();
    NatsConnection(const NatsConnection&) = delete;
    NatsConnection& operator=(const NatsConnection&) = delete;

    // Request with an empty payload; the first message on the reply inbox
    // is the reply.
    virtual Reply request(const QString& subject, std::chrono::milliseconds replyLimit) = 0;
    virtual void close() = 0;

protected:
    NatsConnection() = default;
};

// The client library's entry, looked up by name once it is loaded: what
// NatsConnection::connect gives, made by the client.
struct NatsConnectRequest
{
    QString url;
    QString user;
    QString password;
    std::chrono::milliseconds connectLimit;
};
using NatsConnectEntry = void (*)(const NatsConnectRequest* request, NatsConnection::Outcome* outcome);
inline constexpr const char* natsConnectEntrySymbol = "halvex_nats_connect";

} // namespace halvex
