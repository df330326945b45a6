#include "services/vpn_service_factory.h"

#include "core/console.h"

#include "services/desktop_vpn_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>

namespace halvex {

namespace {

// HALVEX_SERVICE_URL points the client at a service on another local port
// (development and tests, where a listener of this user counts as well).
// Every request carries the pairing secret, so only loopback addresses count,
// and only by number: a name like localhost may lead to ::1 first, where
// anyone may listen.
std::optional<QUrl> serviceUrlFromEnvironment()
{
    const QString text = qEnvironmentVariable("HALVEX_SERVICE_URL");
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QHostAddress address(url.host());
    if (!url.isValid() || url.scheme() != QLatin1String("http") || address.isNull() || !address.isLoopback()) {
        consoleLine(QStringLiteral("[DesktopVpnService] Ignoring HALVEX_SERVICE_URL: only http:// addresses of "
                                   "this machine, by number (127.0.0.0/8, ::1), are allowed"));
        return std::nullopt;
    }
    return url;
}

} // namespace

namespace {

// Owned by the application object, so it is gone before Qt shuts down.
QPointer<DesktopVpnService>& sharedInstance()
{
    static QPointer<DesktopVpnService> instance;
    return instance;
}

DesktopVpnServiceOptions productionOptions()
{
    DesktopVpnServiceOptions options;
    if (const std::optional<QUrl> url = serviceUrlFromEnvironment()) {
        options.endpoint.baseUrl = *url;
    }
    return options;
}

} // namespace

VpnService* VpnServiceFactory::createService()
{
    QPointer<DesktopVpnService>& instance = sharedInstance();
    if (!instance) {
        instance = new DesktopVpnService(productionOptions(), QCoreApplication::instance());
    }
    return instance;
}

VpnService* VpnServiceFactory::createCommandLineService()
{
    DesktopVpnServiceOptions options = productionOptions();
    options.timings.startupProbeDelay = std::chrono::milliseconds(0);
    return new DesktopVpnService(options, QCoreApplication::instance());
}

void VpnServiceFactory::releaseService()
{
    delete sharedInstance();
}

} // namespace halvex
