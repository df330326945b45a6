#include "core/pending_work.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <map>

namespace halvex {

namespace {

struct Operation
{
    std::function<void()> cancel;
    bool cancelled = false;
};

struct Registry
{
    std::map<unsigned long long, Operation> operations;
    unsigned long long nextId = 1;
    int endings = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// From the event loop, never inside the caller: a cancel function may resume
// the waiting coroutine, which must first have reached its co_await, and
// which may end other operations of the registry while it unwinds.
void cancelLater(unsigned long long id)
{
    Operation& operation = registry().operations.at(id);
    if (operation.cancelled) {
        return;
    }
    operation.cancelled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [id] {
        const auto found = registry().operations.find(id);
        if (found != registry().operations.end() && found->second.cancel) {
            // Run once: the function may end the operation, erasing the entry.
            const std::function<void()> cancel = std::move(found->second.cancel);
            cancel();
        }
    });
}

} // namespace

PendingOperation::PendingOperation(std::function<void()> cancel)
    : m_id(registry().nextId++)
{
    registry().operations.emplace(m_id, Operation{std::move(cancel)});
    if (registry().endings > 0) {
        cancelLater(m_id);
    }
}

PendingOperation::~PendingOperation()
{
    registry().operations.erase(m_id);
}

bool PendingOperation::cancelled() const
{
    return registry().operations.at(m_id).cancelled;
}

void PendingOperation::throwIfCancelled() const
{
    if (cancelled()) {
        throw WorkCancelled();
    }
}

WorkEnding::WorkEnding()
{
    ++registry().endings;
    for (const auto& [id, operation] : registry().operations) {
        cancelLater(id);
    }
}

WorkEnding::~WorkEnding()
{
    --registry().endings;
}

bool WorkEnding::finish(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop, &deadline] {
        if (operationsInFlight() == 0 || deadline.hasExpired()) {
            loop.quit();
        }
    });
    check.start(std::chrono::milliseconds(10));
    // The first turn runs the cancel functions; a wait they end may begin another.
    if (operationsInFlight() > 0) {
        loop.exec();
    }
    // Replies and processes of the unwound waits go with the event loop's deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return operationsInFlight() == 0;
}

int WorkEnding::operationsInFlight()
{
    return static_cast<int>(registry().operations.size());
}

} // namespace halvex
