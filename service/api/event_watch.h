// The app's event requests: held until the tunnel's status word or the log
// has something new for them, then answered.

#pragma once

#include "base/document.h"
#include "base/service_log.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace halvex::tessarine {

// What one event request asks: "/events?wait=MS[&status=WORD][&after=N&log=NAME]".
struct EventQuery
{
    // The status word the app knows; absent, any word is news.
    std::optional<std::string> status;
    // The last line the app holds of log `log`; absent, the whole log is news.
    std::optional<std::uint64_t> after;
    std::string log;
    // How long to hold the request while nothing is new.
    std::chrono::milliseconds wait{0};
};

// The query of "/events", or why it cannot be read (for a 400).
std::variant<EventQuery, std::string> parseEventQuery(const std::map<std::string, std::string>& query);

// The cursor of "/logs?after=N&log=NAME"; no cursor asks for the whole log.
// Gives why it cannot be read (for a 400) when `after` is not a line number.
std::variant<std::optional<std::uint64_t>, std::string> parseLogCursor(const std::map<std::string, std::string>& query);

// A reply body carrying `slice`: "data" holds its lines, "log", "first",
// "next" and "from" say which (see ServiceLog::Slice).
Json logSliceBody(const std::string& message, const ServiceLog::Slice& slice);

// Holds event requests and answers each as soon as the status word differs
// from the one it knows or the log has lines after its cursor, or once its
// wait is over; every answer carries the word and the lines after the
// cursor, so nothing between two requests is lost. One thread does the
// waiting for every held request, so a held request costs no thread of the
// server's. Safe to use from any thread.
class EventWatch final
{
public:
    struct Limits
    {
        // A longer wait asked for is cut to this.
        std::chrono::milliseconds maxWait{20000};
        // How often a held request's status word is compared while no line
        // comes (a change of status that writes no line is seen this late).
        std::chrono::milliseconds statusCheck{100};
        // Past this many held requests the oldest is answered at once.
        std::size_t maxHeld = 16;
    };
    // Takes the reply body (status 200); called once, from any thread.
    using Answer = std::function<void(Json body)>;

    EventWatch(ServiceLog& log, std::function<std::string()> statusWord);
    EventWatch(ServiceLog& log, std::function<std::string()> statusWord, Limits limits);
    // Answers every request still held.
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    // Answers at once when there is news or nothing to wait for, else later.
    void watch(const EventQuery& query, Answer answer);

    std::size_t heldRequests() const;

private:
    struct Held
    {
        EventQuery query;
        Answer answer;
        std::chrono::steady_clock::time_point until;
    };

    bool hasNews(const EventQuery& query, const std::string& word) const;
    Json body(const EventQuery& query, const std::string& word) const;
    void run();
    // Takes out the held requests that are due; gives the nearest deadline
    // of the rest.
    std::vector<Held> takeDue(const std::string& word,
                              std::chrono::steady_clock::time_point now,
                              std::chrono::steady_clock::time_point& nearest);

    ServiceLog& m_log;
    std::function<std::string()> m_statusWord;
    Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Held> m_held;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace halvex::tessarine
