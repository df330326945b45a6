#pragma once

#include <chrono>
#include <functional>

namespace halvex {

// Ends a wait because the program is ending. Not a std::exception on
// purpose: handlers written for failures (which log them, show an error or
// try again) must not run for it; it unwinds the waiting coroutines whole.
struct WorkCancelled final
{
};

// One wait in flight on something outside the program: a reply, a timer, a
// process. When the program ends, its cancel function runs once, from the
// event loop, and must make the wait end soon (abort the reply, fire the
// timer, kill the process). An operation begun while the program ends is
// cancelled the same way at once. Only for the main thread.
class PendingOperation final
{
public:
    explicit PendingOperation(std::function<void()> cancel);
    ~PendingOperation();

    PendingOperation(const PendingOperation&) = delete;
    PendingOperation& operator=(const PendingOperation&) = delete;

    bool cancelled() const;
    // After the wait: throws WorkCancelled when it ended by cancellation.
    void throwIfCancelled() const;

private:
    unsigned long long m_id;
};

// How long the end of the program waits for its work to unwind: waits on
// replies, timers and the user's own processes end at once; a process that
// runs as another user cannot be stopped and is given this long.
inline constexpr std::chrono::milliseconds workEndingLimit{3'000};

// The end of the program's work. While it lives, every operation in flight
// is cancelled and every new one is cancelled at once; finish() runs the
// event loop until the coroutines waiting on them have unwound (their frames
// freed, nothing left half done) or the limit has passed.
class WorkEnding final
{
public:
    WorkEnding();
    ~WorkEnding();

    WorkEnding(const WorkEnding&) = delete;
    WorkEnding& operator=(const WorkEnding&) = delete;

    // True when nothing was left in flight within the limit.
    bool finish(std::chrono::milliseconds limit);

    static int operationsInFlight();
};

} // namespace halvex
