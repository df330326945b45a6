// logind's sleep and resume signals, read from the system bus with sd-bus.

#include "tunnel/sleep_watch.h"

#include "base/stoppable_thread.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Used both to match the signal and to ask the bus who owns the name.
constexpr const char* logindName = "org.freedesktop.login1";
// A bus that is not there yet (or went away) is looked for again this often.
constexpr std::chrono::seconds busRetry{30};

// Runs one worker thread that connects to the system bus, subscribes to PrepareForSleep, and
// dispatches messages, polling both the bus descriptor and the worker's stop signal. Without a bus
// it tries to connect again every busRetry. m_problem is written on the worker thread and read by
// callers, so it is guarded by m_mutex.
class LogindSleepWatch final : public SleepWatch
{
public:
    explicit LogindSleepWatch(Callbacks callbacks)
        : m_callbacks(std::move(callbacks))
    {
        // Begins with whatever the worker reports; connect() on the worker thread replaces it
        // later.
        m_problem = m_worker.problem();
        m_worker.start([this] { run(); });
    }

    // Stopped in the destructor body, before any member is destroyed, so onSignal cannot run while
    // the callbacks go away.
    ~LogindSleepWatch() override { m_worker.stop(); }

    std::string problem() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_problem;
    }

private:
    void setProblem(std::string problem)
    {
        const std::lock_guard lock(m_mutex);
        m_problem = std::move(problem);
    }

    // Connects and subscribes; the bus, or none with the reason noted.
    sd_bus* connect()
    {
        sd_bus* bus = nullptr;
        int result = sd_bus_open_system(&bus);
        if (result >= 0) {
            // A null sender matches a signal from anyone, which is why onSignal checks the sender
            // with fromLogind. With no slot given, the match stays in force for the life of the
            // bus.
            result = sd_bus_match_signal(bus,
                                         nullptr,
                                         logindName,
                                         "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager",
                                         "PrepareForSleep",
                                         &LogindSleepWatch::onSignal,
                                         this);
        }
        if (result < 0) {
            // sd-bus returns negative errno values, so strerror takes -result. The bus opened
            // before a failed match is closed here as well.
            setProblem(std::string("no system bus to hear logind on: ") + std::strerror(-result));
            sd_bus_flush_close_unref(bus);
            return nullptr;
        }
        // A successful connection clears the problem left by an earlier failure.
        setProblem({});
        return bus;
    }

    // Waits for the bus (or for the retry time when there is none); false
    // when the watch is to end.
    bool wait(sd_bus* bus)
    {
        // Entry 0 is the stop signal. Entry 1 is polled only when there is a bus, so without one
        // poll waits on the stop signal alone for busRetry, 30000 ms.
        pollfd watched[2] = {{m_worker.stopSignal(), POLLIN, 0}, {-1, 0, 0}};
        int timeout = static_cast<int>(std::chrono::milliseconds(busRetry).count());
        if (bus) {
            watched[1].fd = sd_bus_get_fd(bus);
            watched[1].events = static_cast<short>(sd_bus_get_events(bus));
            std::uint64_t until = 0;
            timeout = -1;
            // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, or
            // UINT64_MAX for none, which leaves poll waiting with no limit.
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
                // Rounded up to whole milliseconds so poll does not wake just before the deadline.
                // Example: 2500 µs ahead gives (2500+999)/1000 = 3 ms, and a deadline already past
                // gives 0.
                timeout = until > nowUs ? static_cast<int>((until - nowUs + 999) / 1000) : 0;
            }
        }
        // EINTR counts as a wake-up and the loop goes on. Any other poll failure ends the watch.
        if (::poll(watched, bus ? 2 : 1, timeout) < 0 && errno != EINTR) {
            return false;
        }
        // False only when the stop signal is readable, whatever the bus did.
        return watched[0].revents == 0;
    }

    void run()
    {
        sd_bus* bus = connect();
        while (true) {
            if (bus) {
                // sd_bus_process handles at most one message per call. A positive result means
                // more may be waiting, so it is called again without polling.
                const int processed = sd_bus_process(bus, nullptr);
                if (processed > 0) {
                    continue;
                }
                if (processed < 0) {
                    setProblem(std::string("lost the system bus: ") + std::strerror(-processed));
                    // On a lost bus the pointer becomes null, so the next wait uses the retry time
                    // and connect() runs again after it.
                    bus = sd_bus_flush_close_unref(bus);
                }
            }
            if (!wait(bus)) {
                break;
            }
            if (!bus) {
                bus = connect();
            }
        }
        // Reached only when the watch is stopped. The bus may already be null here.
        sd_bus_flush_close_unref(bus);
    }

    // Only logind may say the machine sleeps: a signal from anyone else
    // who put the name in its match is dropped.
    static bool fromLogind(sd_bus_message* message)
    {
        // Sends a blocking GetNameOwner call on the same bus from inside the signal handler, so
        // each signal costs one round trip. Unique names are compared: the signal counts only if
        // its sender owns logindName now.
        sd_bus* bus = sd_bus_message_get_bus(message);
        const char* sender = sd_bus_message_get_sender(message);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const char* owner = nullptr;
        bool same = false;
        if (sender &&
            sd_bus_call_method(bus,
                               "org.freedesktop.DBus",
                               "/org/freedesktop/DBus",
                               "org.freedesktop.DBus",
                               "GetNameOwner",
                               &error,
                               &reply,
                               "s",
                               logindName) >= 0 &&
            sd_bus_message_read(reply, "s", &owner) >= 0) {
            // owner points into reply and is used before reply is released below. A failed call or
            // read leaves same false.
            same = owner && std::strcmp(owner, sender) == 0;
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return same;
    }

    static int onSignal(sd_bus_message* message, void* self, sd_bus_error*)
    {
        auto* watch = static_cast<LogindSleepWatch*>(self);
        int sleeping = 0;
        // The payload is one boolean. A signal that cannot be read, or that comes from a sender
        // other than logind, is dropped without a callback.
        if (sd_bus_message_read(message, "b", &sleeping) < 0 || !fromLogind(message)) {
            return 0;
        }
        // true selects suspending and false selects resumed. Either one runs here on the worker
        // thread.
        const std::function<void()>& callback = sleeping ? watch->m_callbacks.suspending : watch->m_callbacks.resumed;
        if (callback) {
            callback();
        }
        return 0;
    }

    Callbacks m_callbacks;
    mutable std::mutex m_mutex;
    std::string m_problem;
    // Declared last: built after, and destroyed before, what its thread reads.
    StoppableThread m_worker;
};

} // namespace

// The watch starts its thread inside the constructor, so the callbacks may run before this
// returns.
std::unique_ptr<SleepWatch> watchLogindSleep(SleepWatch::Callbacks callbacks)
{
    return std::make_unique<LogindSleepWatch>(std::move(callbacks));
}

} // namespace halvex::tessarine
