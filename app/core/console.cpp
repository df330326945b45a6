/*
 * Writes diagnostic lines to standard output, each followed by a newline and flushed at once,
 * unless a process-wide atomic switch turns them off. Relaxed ordering is enough because the flag
 * guards no other data.
 */
#include "core/console.h"

#include <atomic>
#include <cstdio>

namespace halvex {

namespace {

// Any thread may write a line.
std::atomic<bool> shown{true};

} // namespace

void consoleLine(const QString& line)
{
    if (!shown.load(std::memory_order_relaxed)) {
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setConsoleLinesShown(bool on)
{
    shown.store(on, std::memory_order_relaxed);
}

bool consoleLinesShown()
{
    return shown.load(std::memory_order_relaxed);
}

} // namespace halvex
