// A worker thread that waits in poll() and is told to end through a
// descriptor of its own.

#include "base/stoppable_thread.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>

namespace halvex::tessarine {

StoppableThread::StoppableThread()
    : m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_stop.valid()) {
        m_problem = std::string("cannot make an event descriptor: ") + std::strerror(errno);
    }
}

StoppableThread::~StoppableThread()
{
    stop();
}

void StoppableThread::start(std::function<void()> body)
{
    if (m_stop.valid() && !m_thread.joinable()) {
        m_thread = std::thread(std::move(body));
    }
}

void StoppableThread::stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop.get(), &one, sizeof one);
        m_thread.join();
    }
}

} // namespace halvex::tessarine
