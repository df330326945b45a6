#include "services/nats_request.h"

#include <QRegularExpression>

#include <memory>
#include <nats/nats.h>

namespace halvex {

namespace {

struct Handle
{
    natsConnection* connection = nullptr;

    ~Handle()
    {
        if (connection != nullptr) {
            natsConnection_Destroy(connection);
        }
    }
};

// The text of a failure of the client. The library keeps a detailed text of
// the last failure per thread and never clears it: it describes this failure
// only when it carries the same status, otherwise it is a stale one from an
// earlier call on this worker. Any echo of the password is masked in case a
// server ever repeats it.
QString failureText(natsStatus status, const QString& password)
{
    natsStatus lastStatus = NATS_OK;
    const char* detail = nats_GetLastError(&lastStatus);
    QString text = QString::fromUtf8(natsStatus_GetText(status));
    if (lastStatus == status && detail != nullptr && *detail != '\0') {
        // The library prefixes its details with a source location.
        static const QRegularExpression sourceLocation(QStringLiteral("^\\([^)]*\\.c:\\d+\\): "));
        text = QString::fromUtf8(detail).remove(sourceLocation);
    }
    if (!password.isEmpty()) {
        text.replace(password, QStringLiteral("***"));
    }
    return text;
}

struct OptionsDeleter
{
    void operator()(natsOptions* options) const { natsOptions_Destroy(options); }
};

// A connection of the NATS C client.
class NatsClientConnection final : public NatsConnection
{
public:
    NatsClientConnection(std::unique_ptr<Handle> handle, QString password)
        : m_handle(std::move(handle))
        , m_password(std::move(password))
    {
    }

    Reply request(const QString& subject, std::chrono::milliseconds replyLimit) override
    {
        if (!m_handle || m_handle->connection == nullptr) {
            return {{}, QStringLiteral("Connection Closed")};
        }
        natsMsg* reply = nullptr;
        const QByteArray subjectBytes = subject.toUtf8();
        const natsStatus status = natsConnection_Request(
            &reply, m_handle->connection, subjectBytes.constData(), nullptr, 0, replyLimit.count());
        if (status != NATS_OK) {
            return {{}, failureText(status, m_password)};
        }
        QByteArray payload(natsMsg_GetData(reply), natsMsg_GetDataLength(reply));
        natsMsg_Destroy(reply);
        return {payload, QString()};
    }

    void close() override { m_handle.reset(); }

private:
    std::unique_ptr<Handle> m_handle;
    QString m_password;
};

NatsConnection::Outcome
connect(const QString& url, const QString& user, const QString& password, std::chrono::milliseconds connectLimit)
{
    natsOptions* rawOptions = nullptr;
    natsStatus status = natsOptions_Create(&rawOptions);
    std::unique_ptr<natsOptions, OptionsDeleter> options(rawOptions);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (status == NATS_OK) {
        status = natsOptions_SetURL(options.get(), urlBytes.constData());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetUserInfo(options.get(), userBytes.constData(), passwordBytes.constData());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetVerbose(options.get(), false);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetTimeout(options.get(), connectLimit.count());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetAllowReconnect(options.get(), false);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetMaxReconnect(options.get(), 0);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetNoRandomize(options.get(), true);
    }
    auto handle = std::make_unique<Handle>();
    if (status == NATS_OK) {
        status = natsConnection_Connect(&handle->connection, options.get());
    }
    if (status != NATS_OK) {
        return {nullptr, failureText(status, password)};
    }
    return {std::make_shared<NatsClientConnection>(std::move(handle), password), QString()};
}

} // namespace
} // namespace halvex

extern "C" void halvex_nats_connect(const halvex::NatsConnectRequest* request, halvex::NatsConnection::Outcome* outcome)
{
    *outcome = halvex::connect(request->url, request->user, request->password, request->connectLimit);
}
