#include "services/vpn_service_factory.h"

#include "services/desktop_vpn_service.h"

#include <QCoreApplication>
#include <QPointer>

namespace halvex {

VpnService* VpnServiceFactory::createService()
{
    // Owned by the application object, so it is gone before Qt shuts down.
    static QPointer<DesktopVpnService> instance;
    if (!instance) {
        instance = new DesktopVpnService({}, QCoreApplication::instance());
    }
    return instance;
}

} // namespace halvex
