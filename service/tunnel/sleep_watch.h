#pragma once

#include <functional>
#include <memory>
#include <string>

namespace halvex::tessarine {

// Tells when the machine goes to sleep and when it wakes again.
class SleepWatch
{
public:
    struct Callbacks
    {
        std::function<void()> suspending;
        std::function<void()> resumed;
    };

    virtual ~SleepWatch() = default;

    // Why sleep is not watched (no system bus, no logind), or empty.
    virtual std::string problem() const = 0;

protected:
    SleepWatch() = default;
};

// logind's PrepareForSleep signal on the system bus: true before the
// machine sleeps, false once it is back. Only the signal of the bus name's
// real owner counts. Where no system bus runs it watches nothing and says
// why; the bus is tried again now and then. The callbacks run on the
// watch's own thread.
std::unique_ptr<SleepWatch> watchLogindSleep(SleepWatch::Callbacks callbacks);

} // namespace halvex::tessarine
