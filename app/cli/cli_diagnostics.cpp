// The diagnostics command: a bundle for a support request, also when the
// service cannot be reached (that is when one is needed most).
#include "cli/cli_session.h"
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"

#include <QDir>

namespace halvex {

QCoro::Task<int> CliSession::runDiagnostics(const CliRequest& request)
{
    const CliPage page = makePage(true);
    // A failed start-up is told and goes into the bundle through the app's log.
    co_await waitForStartup(*page);
    if (page->initialized()) {
        co_await page->_pollStatusOnly();
        co_await page->_getLogs();
    }
    std::optional<QString> path;
    if (!request.file.isEmpty()) {
        path = QDir::current().absoluteFilePath(request.file);
    }
    try {
        const QString written = co_await page->_exportDiagnostics(path);
        m_output.result(written);
    } catch (const std::exception& e) {
        m_output.message(u"Could not write the diagnostics: " + errorText(e));
        co_return static_cast<int>(CliExit::failed);
    }
    co_return static_cast<int>(CliExit::success);
}

} // namespace halvex
