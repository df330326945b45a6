// Requests, their targets, and replies that may come later.

#include "api/http_exchange.h"

#include <mutex>

namespace halvex::tessarine {

namespace {

// Gives -1 for any character that is not a hexadecimal digit, which the caller uses to leave a '%'
// undecoded.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Form decoding: "%41" is 'A' and '+' a blank; a stray '%' stays as it is.
std::string decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> HttpRequest::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::string HttpRequest::queryValue(const std::string& name) const
{
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

void splitTarget(std::string_view target, std::string& path, std::map<std::string, std::string>& query)
{
    // With no '?' the whole target is the path and the query stays empty.
    const std::size_t mark = target.find('?');
    path = std::string(target.substr(0, mark));
    query.clear();
    if (mark == std::string_view::npos) {
        return;
    }
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pairs from "&&" or a trailing '&' are skipped.
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        const std::string name = decoded(pair.substr(0, equals));
        // A name without '=' gets an empty value; emplace keeps the first of a repeated name, so
        // "a=1&a=2" gives a=1.
        const std::string value = equals == std::string_view::npos ? std::string() : decoded(pair.substr(equals + 1));
        query.emplace(name, value);
    }
}

struct Responder::Pending
{
    explicit Pending(Sink sink)
        : sink(std::move(sink))
    {
    }
    // Runs when the last Responder copy is dropped; if no reply went out, a 500 is sent so the
    // connection does not hang.
    ~Pending()
    {
        if (!sent && sink) {
            sink(HttpReply{500, R"({"message":"The request was not answered"})"});
        }
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    std::mutex mutex;
    bool sent = false;
    Sink sink;
};

Responder::Responder(Sink sink)
    : m_pending(std::make_shared<Pending>(std::move(sink)))
{
}

void Responder::send(HttpReply reply) const
{
    Sink sink;
    {
        // The flag is claimed under the lock, so of two racing sends only the first reaches the
        // sink; the sink itself is called after the lock is released, so a slow sink holds no
        // lock.
        const std::lock_guard lock(m_pending->mutex);
        if (m_pending->sent) {
            return;
        }
        m_pending->sent = true;
        sink = m_pending->sink;
    }
    sink(std::move(reply));
}

bool Responder::answered() const
{
    const std::lock_guard lock(m_pending->mutex);
    return m_pending->sent;
}

} // namespace halvex::tessarine
