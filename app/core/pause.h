#pragma once

#include <QCoroTask>

#include <chrono>

namespace halvex {

// Waits the given time on the event loop. Ending the program ends the wait
// early with WorkCancelled.
QCoro::Task<void> pauseFor(std::chrono::milliseconds duration);

} // namespace halvex
