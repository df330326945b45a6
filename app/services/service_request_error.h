#pragma once

#include "core/errors.h"

namespace halvex {

// The one failure that a service request lets out: the service answered with
// an error (REQUEST_FAILED) or could not be asked at all (NETWORK_ERROR).
class ServiceRequestError final : public Error
{
public:
    static constexpr const char* requestFailed = "REQUEST_FAILED";
    static constexpr const char* networkError = "NETWORK_ERROR";

    // httpStatus: the status the service answered with, 0 when none came.
    ServiceRequestError(QString code, QString message, int httpStatus = 0)
        : Error(std::move(message))
        , m_code(std::move(code))
        , m_httpStatus(httpStatus)
    {
    }

    // A NETWORK_ERROR for a port held by another user's program: nothing was sent.
    static ServiceRequestError untrustedListener(QString message)
    {
        ServiceRequestError error(QLatin1String(networkError), std::move(message));
        error.m_untrustedListener = true;
        return error;
    }

    QString kind() const override { return QStringLiteral("ServiceRequestError"); }
    const QString& code() const { return m_code; }
    bool isRequestFailed() const { return m_code == QLatin1String(requestFailed); }
    int httpStatus() const { return m_httpStatus; }
    bool isUntrustedListener() const { return m_untrustedListener; }

private:
    QString m_code;
    int m_httpStatus = 0;
    bool m_untrustedListener = false;
};

} // namespace halvex
