// Event requests held until something is new, and the numbered log slices they carry.

#include "api/event_watch.h"

#include <algorithm>
#include <charconv>

namespace halvex::tessarine {

namespace {

// A whole decimal number and nothing else.
std::optional<std::uint64_t> wholeNumber(const std::string& text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The end check rejects trailing text such as "12a"; a sign, an empty string or a number too
    // large for 64 bits also fails, so "-1" and "+5" are refused while "007" gives 7.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

const std::string* member(const std::map<std::string, std::string>& query, const std::string& name)
{
    const auto found = query.find(name);
    // A null pointer means the name is absent, which differs from a name present with an empty
    // value.
    return found == query.end() ? nullptr : &found->second;
}

} // namespace

std::variant<std::optional<std::uint64_t>, std::string> parseLogCursor(const std::map<std::string, std::string>& query)
{
    const std::string* after = member(query, "after");
    // No "after" asks for the whole log, but "after=" or "after=x" is a refusal rather than a
    // missing cursor.
    if (!after) {
        return std::optional<std::uint64_t>();
    }
    const auto number = wholeNumber(*after);
    if (!number) {
        return std::string("\"after\" must be a line number");
    }
    return std::optional<std::uint64_t>(*number);
}

std::variant<EventQuery, std::string> parseEventQuery(const std::map<std::string, std::string>& query)
{
    EventQuery parsed;
    if (const std::string* wait = member(query, "wait")) {
        const auto milliseconds = wholeNumber(*wait);
        if (!milliseconds) {
            return std::string("\"wait\" must be a number of milliseconds");
        }
        // Any longer is cut to the watch's own limit anyway.
        parsed.wait = std::chrono::milliseconds(std::min<std::uint64_t>(*milliseconds, 24 * 3600 * 1000));
    }
    if (const std::string* status = member(query, "status")) {
        parsed.status = *status;
    }
    // A bad cursor refuses the whole query, even when "wait" and "status" were fine.
    auto cursor = parseLogCursor(query);
    if (const auto* refusal = std::get_if<std::string>(&cursor)) {
        return *refusal;
    }
    parsed.after = std::get<std::optional<std::uint64_t>>(cursor);
    if (const std::string* log = member(query, "log")) {
        parsed.log = *log;
    }
    return parsed;
}

Json logSliceBody(const std::string& message, const ServiceLog::Slice& slice)
{
    Json body = Json::object();
    body["message"] = message;
    body["data"] = slice.text;
    body["log"] = slice.name;
    body["first"] = slice.first;
    body["next"] = slice.next;
    body["from"] = slice.from;
    return body;
}

EventWatch::EventWatch(ServiceLog& log, std::function<std::string()> statusWord)
    : EventWatch(log, std::move(statusWord), Limits{})
{
}

// m_thread is the last member declared, so every other member is built before run() starts on the
// new thread.
EventWatch::EventWatch(ServiceLog& log, std::function<std::string()> statusWord, Limits limits)
    : m_log(log)
    , m_statusWord(std::move(statusWord))
    , m_limits(limits)
    , m_thread([this] { run(); })
{
}

EventWatch::~EventWatch()
{
    {
        // The flag is set under the lock so run(), waiting on m_wake with this predicate, cannot
        // miss the wake-up.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // After the join only this thread touches m_held, so the remaining requests are answered
    // without the lock, each with the current word.
    const std::string word = m_statusWord();
    for (Held& held : m_held) {
        held.answer(body(held.query, word));
    }
}

std::size_t EventWatch::heldRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_held.size();
}

bool EventWatch::hasNews(const EventQuery& query, const std::string& word) const
{
    // A request with no status, a different word, or no cursor counts as news at once; only a
    // matching word with a cursor is checked against the log.
    if (!query.status || *query.status != word || !query.after) {
        return true;
    }
    return m_log.hasLinesAfter(*query.after, query.log);
}

Json EventWatch::body(const EventQuery& query, const std::string& word) const
{
    return logSliceBody(word, m_log.after(query.after, query.log));
}

void EventWatch::watch(const EventQuery& query, Answer answer)
{
    const std::string word = m_statusWord();
    // A zero wait or news is answered here on the caller's thread and never held.
    if (query.wait.count() == 0 || hasNews(query, word)) {
        answer(body(query, word));
        return;
    }
    // By default a wait of 60000 ms is cut to 20000.
    const auto wait = std::min(query.wait, m_limits.maxWait);
    std::optional<Held> pushedOut;
    {
        const std::lock_guard lock(m_mutex);
        // Once stopping, the destructor may already have answered the held list, so a late request
        // is answered at once instead of being held forever.
        if (m_stopping) {
            pushedOut = Held{query, std::move(answer), {}};
        } else {
            m_held.push_back(Held{query, std::move(answer), std::chrono::steady_clock::now() + wait});
            // The list is filled at the back, so the front is the oldest; with the default limit
            // the seventeenth held request pushes the first out.
            if (m_held.size() > m_limits.maxHeld) {
                pushedOut = std::move(m_held.front());
                m_held.erase(m_held.begin());
            }
        }
    }
    // Wakes run() so it recomputes its nearest deadline with the new request.
    m_wake.notify_all();
    // Answers run outside the lock: the mutex is not recursive, so an Answer that called back into
    // this watch would otherwise deadlock.
    if (pushedOut) {
        pushedOut->answer(body(pushedOut->query, word));
    }
}

std::vector<EventWatch::Held> EventWatch::takeDue(const std::string& word,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::steady_clock::time_point& nearest)
{
    std::vector<Held> due;
    std::vector<Held> still;
    const std::lock_guard lock(m_mutex);
    for (Held& held : m_held) {
        // A request leaves when its deadline has passed or the word or its log has news; every
        // other one lowers `nearest` to its own deadline.
        if (held.until <= now || hasNews(held.query, word)) {
            due.push_back(std::move(held));
        } else {
            nearest = std::min(nearest, held.until);
            still.push_back(std::move(held));
        }
    }
    m_held = std::move(still);
    return due;
}

void EventWatch::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // The thread sleeps here while no request is held, so an idle watch costs no wake-ups.
            m_wake.wait(lock, [this] { return m_stopping || !m_held.empty(); });
            if (m_stopping) {
                return;
            }
        }
        // Taken before the held requests are looked at: a line that comes
        // while they are ends the wait below at once.
        const std::uint64_t seen = m_log.nextNumber();
        const std::string word = m_statusWord();
        const auto now = std::chrono::steady_clock::now();
        // Starting `nearest` at the status check interval makes the loop re-read the word at least
        // that often, 100 ms by default, even when no line is written.
        auto nearest = now + m_limits.statusCheck;
        // Due requests are answered outside the lock that takeDue held.
        for (Held& held : takeDue(word, now, nearest)) {
            held.answer(body(held.query, word));
        }
        // Waits for the line numbered `seen` onward in the log named by m_log.name(), or until
        // `nearest`, whichever comes first.
        m_log.waitForLinesAfter(seen - 1, m_log.name(), nearest);
    }
}

} // namespace halvex::tessarine
