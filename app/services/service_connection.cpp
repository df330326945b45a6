#include "services/service_connection.h"

#include "core/console.h"
#include "core/delete_later.h"
#include "core/errors.h"
#include "core/pending_work.h"

#include "platform/loopback_listeners.h"
#include "services/service_request_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <unistd.h>

namespace halvex {

namespace {

void log(const QString& line)
{
    consoleLine(QStringLiteral("[DesktopVpnService] ") + line);
}

// Replies are children of their manager and are deleted later, never inside
// one of their own signals, which is where a coroutine resumes.
using ReplyHandle = DeletedLater<QNetworkReply>;

// Errors of the connection itself, as opposed to the ones Qt derives from an
// HTTP status, after which the reply still carries the service's answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError) {
        return false;
    }
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

QString failureMessage(const Json& reply)
{
    const auto it = reply.find("message");
    if (it == reply.end() || it->is_null()) {
        return QStringLiteral("Unknown error");
    }
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

QUrl requestUrl(const QUrl& baseUrl, const QString& path)
{
    return QUrl(baseUrl.toString(QUrl::FullyEncoded) + path);
}

// Throws when nothing may be sent to the endpoint now: a name instead of a
// loopback address, nobody listening (said as the refusal it would be), or a
// listener of another user, which could be anyone's program waiting for the
// secret and the node's key.
void requireTrustedListener(const ServiceEndpoint& endpoint)
{
    const QHostAddress address(endpoint.baseUrl.host());
    if (address.isNull() || !address.isLoopback()) {
        throw Exception(QStringLiteral("The service's address must be a loopback address by number, not \"") +
                        endpoint.baseUrl.host() + QLatin1Char('"'));
    }
    const quint16 port = static_cast<quint16>(endpoint.baseUrl.port(80));
    const LoopbackListeners listeners = loopbackListeners(address, port);
    if (!listeners.problem.isEmpty()) {
        throw ServiceRequestError::untrustedListener(listeners.problem);
    }
    if (listeners.owners.isEmpty()) {
        throw Exception(QStringLiteral("Connection refused"));
    }
    for (const uint owner : listeners.owners) {
        if (!endpoint.trustsListenerOf(owner)) {
            throw ServiceRequestError::untrustedListener(
                QStringLiteral("Another program (user %1), not the Tessarine service, is listening on %2.")
                    .arg(owner)
                    .arg(endpoint.baseUrl.authority()));
        }
    }
}

} // namespace

// Hands a request's abort to its RequestAbort for as long as the request runs.
struct RequestAbortHook
{
    RequestAbortHook(std::shared_ptr<RequestAbort> abort, std::function<void()> hook)
        : m_abort(std::move(abort))
    {
        if (!m_abort) {
            return;
        }
        if (m_abort->m_aborted) {
            hook();
        } else {
            m_abort->m_hook = std::move(hook);
        }
    }
    ~RequestAbortHook()
    {
        if (m_abort) {
            m_abort->m_hook = {};
        }
    }
    RequestAbortHook(const RequestAbortHook&) = delete;
    RequestAbortHook& operator=(const RequestAbortHook&) = delete;

    std::shared_ptr<RequestAbort> m_abort;
};

void RequestAbort::abort()
{
    m_aborted = true;
    if (m_hook) {
        const std::function<void()> hook = std::move(m_hook);
        m_hook = {};
        hook();
    }
}

namespace {

// Everything a request needs is passed by value: it keeps running, and its
// manager alive, if the ServiceConnection that started it goes away.
QCoro::Task<Json> performRequest(std::shared_ptr<QNetworkAccessManager> manager,
                                 ServiceEndpoint endpoint,
                                 std::chrono::milliseconds requestTimeout,
                                 QString method,
                                 QString path,
                                 std::optional<Json> body,
                                 QString secret,
                                 std::shared_ptr<RequestAbort> abort)
{
    log(QStringLiteral("Sending ") + method + QStringLiteral(" request to ") + path);
    // The status the service answered with, kept for callers that tell an
    // endpoint it does not have (404) from other failures.
    int httpStatus = 0;
    try {
        requireTrustedListener(endpoint);
        QNetworkRequest request(requestUrl(endpoint.baseUrl, path));
        // A null value would drop the header; before initialization it is sent empty.
        QByteArray secretHeader = secret.toUtf8();
        if (secretHeader.isNull()) {
            secretHeader = QByteArray("", 0);
        }
        request.setRawHeader("x-secret", secretHeader);
        // The service never compresses; refusing it keeps the size cap honest.
        request.setRawHeader("Accept-Encoding", "identity");
        // A redirect would carry the secret elsewhere: it counts as an answer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        const QString lowerMethod = method.toLower();
        ReplyHandle reply;
        if (lowerMethod == QLatin1String("get")) {
            reply.reset(manager->get(request));
        } else if (lowerMethod == QLatin1String("post")) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            const QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
            reply.reset(manager->post(request, payload));
        } else {
            throw Exception(QStringLiteral("Unsupported HTTP method: ") + method);
        }

        // Both limits abort from the event loop rather than from inside the
        // signal that noticed them, because the abort resumes this coroutine.
        bool timedOut = false;
        bool tooLarge = false;
        QNetworkReply* const rawReply = reply.get();
        const auto abortLater = [rawReply] {
            QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, rawReply, [&timedOut, abortLater] {
            timedOut = true;
            abortLater();
        });
        const qint64 maxBytes = endpoint.maxReplyBytes;
        QObject::connect(rawReply,
                         &QNetworkReply::downloadProgress,
                         rawReply,
                         [&tooLarge, abortLater, maxBytes](qint64 received, qint64 total) {
                             if (!tooLarge && (received > maxBytes || total > maxBytes)) {
                                 tooLarge = true;
                                 abortLater();
                             }
                         });
        limit.start(requestTimeout);
        const PendingOperation pending(abortLater);
        bool aborted = false;
        const RequestAbortHook abortHook(abort, [&aborted, abortLater] {
            aborted = true;
            abortLater();
        });

        co_await qCoro(rawReply).waitForFinished();
        pending.throwIfCancelled();
        limit.stop();
        QObject::disconnect(rawReply, &QNetworkReply::downloadProgress, nullptr, nullptr);

        if (timedOut) {
            throw Exception(QStringLiteral("Request timed out after %1 ms").arg(requestTimeout.count()));
        }
        if (aborted) {
            throw Exception(QStringLiteral("Request ended by the app"));
        }
        if (tooLarge) {
            throw Exception(QStringLiteral("Reply is larger than %1 bytes").arg(maxBytes));
        }
        const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            throw Exception(rawReply->errorString());
        }
        httpStatus = status.toInt();

        // Qt turns some statuses into errors of its own (407 into a proxy's),
        // yet a whole JSON object means the service answered: its word counts.
        // A transfer cut short never parses as one.
        const QByteArray bytes = rawReply->readAll();
        const Json decoded = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
        if (decoded.is_discarded() || !decoded.is_object()) {
            if (isTransportFailure(rawReply->error())) {
                throw Exception(rawReply->errorString());
            }
            throw FormatException(QStringLiteral("Reply is not a JSON object"));
        }

        if (status.toInt() == 200) {
            log(QStringLiteral("Request successful: ") + replyMessageText(decoded));
            co_return decoded;
        }
        log(QStringLiteral("Request failed: ") + replyMessageText(decoded));
        throw ServiceRequestError(
            QLatin1String(ServiceRequestError::requestFailed), failureMessage(decoded), httpStatus);
    } catch (const ServiceRequestError& error) {
        log(QStringLiteral("Request error: ") + error.text());
        if (error.isUntrustedListener()) {
            throw ServiceRequestError::untrustedListener(QStringLiteral("Failed to communicate with service: ") +
                                                         error.message());
        }
        throw;
    } catch (const std::exception& error) {
        log(QStringLiteral("Request error: ") + errorText(error));
        throw ServiceRequestError(QLatin1String(ServiceRequestError::networkError),
                                  QStringLiteral("Failed to communicate with service: ") + errorText(error),
                                  httpStatus);
    }
}

} // namespace

bool ServiceEndpoint::trustsListenerOf(uint user) const
{
    return user == 0 || (baseUrl != defaultBaseUrl() && user == ::getuid());
}

ServiceConnection::ServiceConnection(ServiceEndpoint endpoint, std::chrono::milliseconds requestTimeout)
    : m_endpoint(std::move(endpoint))
    , m_requestTimeout(requestTimeout)
    , m_manager(std::make_shared<QNetworkAccessManager>())
{
    // The service is on this machine; a proxy from the environment must not see it.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

ServiceConnection::~ServiceConnection() = default;

QCoro::Task<Json> ServiceConnection::sendRequest(const QString& method,
                                                 const QString& path,
                                                 const std::optional<Json>& body,
                                                 const QString& secret,
                                                 std::shared_ptr<RequestAbort> abort) const
{
    return performRequest(m_manager, m_endpoint, m_requestTimeout, method, path, body, secret, std::move(abort));
}

QString replyMessageText(const Json& reply)
{
    const auto it = reply.find("message");
    if (it == reply.end() || it->is_null()) {
        return QStringLiteral("null");
    }
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace halvex
