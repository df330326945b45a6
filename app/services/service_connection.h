#pragma once

#include "core/json.h"

#include "services/service_timings.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace halvex {

// Where and how the service's control interface is reached.
struct ServiceEndpoint
{
    // By number: "localhost" is ::1 first, where anyone may listen.
    static QUrl defaultBaseUrl() { return QUrl(QStringLiteral("http://127.0.0.1:27475")); }

    QUrl baseUrl = defaultBaseUrl();
    // A larger reply body is refused as a NETWORK_ERROR.
    qint64 maxReplyBytes = defaultMaxServiceReplyBytes;

    // Whether a listener of this user may be sent the secret: root's, which
    // the service is; at any other address (development and tests, where the
    // service may run as this user) this user's too.
    bool trustsListenerOf(uint user) const;
};

// Lets whoever started a request end it early; the request then fails as a
// NETWORK_ERROR. Ending it after it ended does nothing.
class RequestAbort final
{
public:
    void abort();

private:
    friend class ServiceConnection;
    friend struct RequestAbortHook;
    std::function<void()> m_hook;
    bool m_aborted = false;
};

// The request routine of the service's HTTP control interface. Requests are
// independent and may overlap. A request in flight keeps what it needs alive,
// so destroying the connection never cuts one short or leaves it dangling.
class ServiceConnection final
{
public:
    // requestTimeout bounds each whole exchange, the reply body included.
    explicit ServiceConnection(ServiceEndpoint endpoint = {},
                               std::chrono::milliseconds requestTimeout = ServiceTimings{}.requestTimeout);
    ~ServiceConnection();

    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    const ServiceEndpoint& endpoint() const { return m_endpoint; }

    // Sends one request and gives the reply's JSON object. method is "GET" or
    // "POST" in any case; path (with its query) is appended to the base
    // address; body is sent as JSON with POST. The secret goes in "x-secret",
    // and only to a listener the endpoint trusts: when another user's
    // program holds the port, nothing is sent (NETWORK_ERROR naming it).
    // Throws ServiceRequestError: REQUEST_FAILED when the service answered a
    // JSON object with a status other than 200, NETWORK_ERROR for anything else.
    // `abort`, when given, can end the request early.
    QCoro::Task<Json> sendRequest(const QString& method,
                                  const QString& path,
                                  const std::optional<Json>& body,
                                  const QString& secret,
                                  std::shared_ptr<RequestAbort> abort = {}) const;

private:
    ServiceEndpoint m_endpoint;
    std::chrono::milliseconds m_requestTimeout;
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

// The reply member "message" as text for log lines: "null" when absent or
// null, JSON text when it is not text.
QString replyMessageText(const Json& reply);

} // namespace halvex
