#include "cli/page_wait.h"

#include "controller/vpn_home_page_state.h"
#include "core/pending_work.h"

#include <QCoroSignal>

namespace halvex {

PageWait::PageWait(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit)
    : m_page(&page)
    , m_done(std::move(done))
{
    connect(&page, &VpnHomePageState::stateChanged, this, &PageWait::look);
    connect(&page, &VpnHomePageState::snackBarRequested, this, &PageWait::look);
    connect(&page, &QObject::destroyed, this, &PageWait::end);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &PageWait::end);
    m_limit.start(limit);
}

void PageWait::look()
{
    if (m_page && m_done()) {
        m_held = true;
        end();
    }
}

void PageWait::end()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_limit.stop();
    // From the event loop: the coroutine resumes outside the page's signal.
    QMetaObject::invokeMethod(
        this, [this] { emit ended(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> PageWait::until(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit)
{
    if (done()) {
        co_return true;
    }
    // Deleted later: the coroutine resumes inside its signal.
    auto* wait = new PageWait(page, std::move(done), limit);
    // The end of the program ends the wait like the limit does.
    const PendingOperation pending([wait] { wait->end(); });
    co_await qCoro(wait, &PageWait::ended);
    const bool held = wait->m_held && wait->m_page;
    wait->deleteLater();
    pending.throwIfCancelled();
    co_return held;
}

} // namespace halvex
