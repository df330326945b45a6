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

    ServiceRequestError(QString code, QString message)
        : Error(std::move(message))
        , m_code(std::move(code))
    {
    }

    QString kind() const override { return QStringLiteral("ServiceRequestError"); }
    const QString& code() const { return m_code; }
    bool isRequestFailed() const { return m_code == QLatin1String(requestFailed); }

private:
    QString m_code;
};

} // namespace halvex
