// The app log and fetching the service log.
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"

#include "services/vpn_service.h"

namespace halvex {

void VpnHomePageState::_addLog(const QString& message)
{
    m_logs.addAppLine(message);
    changed();
}

QCoro::Task<void> VpnHomePageState::_getLogs()
{
    QPointer<VpnHomePageState> self(this);
    try {
        const QString text = co_await m_vpnService->getLogs();
        if (!self || m_ended) {
            co_return;
        }
        m_lastLogFetchFailure.clear();
        // Overlapping fetches each compare with what is held when they land.
        if (m_logs.replaceServiceLog(text)) {
            changed();
            _checkConnectionStatus();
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
