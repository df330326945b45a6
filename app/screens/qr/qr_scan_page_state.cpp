#include "screens/qr/qr_scan_page_state.h"

namespace halvex {

void QrScanPageState::_onDetect(const ScanReport& report)
{
    if (m_done || m_closed || report.isEmpty()) {
        return;
    }
    // Only the first code counts; without text the scan goes on.
    const ScannedCode& first = report.first();
    if (!first.text) {
        return;
    }
    m_done = true;
    close(first.text);
}

void QrScanPageState::back()
{
    close(std::nullopt);
}

void QrScanPageState::close(const std::optional<QString>& text)
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    emit closeRequested(text);
}

} // namespace halvex
