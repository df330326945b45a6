// A worker thread that waits in poll() and is told to end through a
// descriptor of its own, so ending it never waits out a timeout.

#pragma once

#include "base/unique_fd.h"

#include <functional>
#include <string>
#include <thread>

namespace halvex::tessarine {

class StoppableThread final
{
public:
    StoppableThread();
    // Stops the thread if its owner has not.
    ~StoppableThread();
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    // Why no thread can run (no event descriptor), or empty.
    const std::string& problem() const { return m_problem; }
    // Runs `body`, which polls stopSignal() among its descriptors and returns
    // once that is readable. Does nothing when problem() is set.
    void start(std::function<void()> body);
    int stopSignal() const { return m_stop.get(); }
    // Tells the thread to end and waits for it. Owners call it before they
    // close what the thread reads.
    void stop();

private:
    UniqueFd m_stop;
    std::string m_problem;
    std::thread m_thread;
};

} // namespace halvex::tessarine
