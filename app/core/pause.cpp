/*
 * Waits on a single-shot timer registered as a pending operation. Cancelling restarts the timer at
 * zero, so the wait ends on the next turn and then throws WorkCancelled.
 */
#include "core/pause.h"

#include "core/pending_work.h"

#include <QCoroTimer>
#include <QTimer>

namespace halvex {

QCoro::Task<void> pauseFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    const PendingOperation pending([&timer] { timer.start(0); });
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
    pending.throwIfCancelled();
}

} // namespace halvex
