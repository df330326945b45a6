// The app log and fetching the service log.
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"
#include "core/memory_release.h"

#include "services/vpn_service.h"

namespace halvex {

namespace {

// A log read whole is the one reply that runs to megabytes.
constexpr qsizetype largeUpdateBytes = 1024 * 1024;

} // namespace

void VpnHomePageState::_addLog(const QString& message)
{
    m_logs.addAppLine(message);
    changed();
}

ServiceLog::Change VpnHomePageState::takeServiceLog(const ServiceLogUpdate& update)
{
    const ServiceLog::Change change = m_logs.applyServiceUpdate(update);
    if (update.text.size() >= largeUpdateBytes) {
        MemoryRelease::releaseSoon(this);
    }
    if (change.changed()) {
        changed();
        _checkConnectionStatus();
    }
    return change;
}

void VpnHomePageState::subscribeToServiceLog()
{
    disconnect(m_serviceLogSubscription);
    m_serviceLogSubscription =
        connect(m_vpnService, &VpnService::logUpdated, this, [this](const ServiceLogUpdate& update) {
            if (isShown() && takeServiceLog(update).needsFetch) {
                startDetached(_getLogs());
            }
        });
}

QCoro::Task<void> VpnHomePageState::_getLogs()
{
    QPointer<VpnHomePageState> self(this);
    try {
        // A service that numbers its lines sends only the ones after those
        // held; overlapping fetches each take what they add when they land.
        ServiceLogUpdate update = co_await m_vpnService->getLogUpdate(m_logs.serviceLog().cursor());
        if (!self || m_ended) {
            co_return;
        }
        m_lastLogFetchFailure.clear();
        if (takeServiceLog(update).needsFetch) {
            // What came did not fit what is held: ask again from what is held now.
            update = co_await m_vpnService->getLogUpdate(m_logs.serviceLog().cursor());
            if (!self || m_ended) {
                co_return;
            }
            takeServiceLog(update);
        }
    } catch (const std::exception& e) {
        // A service that keeps failing the same way, polled twice a second,
        // would otherwise fill the app log with one line.
        const QString message = u"Error getting logs: " + errorText(e);
        if (self && message != m_lastLogFetchFailure) {
            m_lastLogFetchFailure = message;
            _addLog(message);
        }
    }
}

} // namespace halvex
