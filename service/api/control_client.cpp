// The service's own client of a running service, for install and update.

#include "api/control_client.h"

#include "api/loopback_owner.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

namespace http = boost::beast::http;

// The connect limit is separate from the exchange limit. One exchange deadline covers both sending
// and receiving.
constexpr std::chrono::seconds connectLimit{2};
constexpr std::chrono::seconds exchangeLimit{30};
// This limit caps both the raw reply bytes and the body the parser accepts.
constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;

// Owns one non-blocking socket and closes it when it goes out of scope. The descriptor is -1 when
// socket fails, and callers check for that.
class Socket final
{
public:
    Socket()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
    }
    ~Socket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The value is clamped at 0, so after the deadline poll returns at once. For example, 1500.7
    // ms left gives 1500.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, millisecondsLeft(deadline));
        // After a signal, the wait is retried with the time left recomputed, so the overall
        // deadline still holds.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A timeout (0) or an error gives false. Any readiness, including error or hangup, gives
        // true, and the caller's next call finds out which it was.
        return n > 0;
    }
}

bool connectTo(int fd, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    // A non-blocking connect normally reports EINPROGRESS. The socket becomes writable once the
    // attempt has finished either way, and SO_ERROR then tells whether it succeeded.
    if (errno != EINPROGRESS ||
        !waitFor(fd, POLLOUT, std::chrono::steady_clock::now() + std::chrono::seconds(connectLimit))) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::uint16_t localPortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // This is this end's port, 0 if it cannot be read. Together with the service port, it names
    // this exact connection for the listener check.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool sendAll(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// The whole reply: the service closes the connection after it.
std::optional<std::string> receiveAll(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string data;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            // A reply larger than the limit is abandoned in the middle of reading rather than
            // growing further.
            if (data.size() > maxReplyBytes) {
                return std::nullopt;
            }
        } else if (n == 0) {
            return data;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLIN, deadline)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
}

std::optional<ControlClient::Reply> toReply(const std::string& bytes)
{
    http::response_parser<http::string_body> parser;
    // Eager parsing takes the body in the same put as the header.
    parser.eager(true);
    parser.body_limit(maxReplyBytes);
    boost::system::error_code error;
    parser.put(boost::asio::buffer(bytes), error);
    // A reply without a Content-Length has a body that ends when the connection closes, so the end
    // of the input is reported to finish it.
    if (!error && !parser.is_done()) {
        parser.put_eof(error);
    }
    if (error || !parser.is_done()) {
        return std::nullopt;
    }
    // Parsing without exceptions gives a discarded value for text that is not JSON; this fails the
    // is_object check and yields no reply.
    const auto body = nlohmann::json::parse(parser.get().body(), nullptr, false);
    if (!body.is_object()) {
        return std::nullopt;
    }
    ControlClient::Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    // A missing or non-string "message" or "instance" leaves that field empty, while the reply
    // itself still counts.
    if (const auto message = body.find("message"); message != body.end() && message->is_string()) {
        reply.message = message->get<std::string>();
    }
    if (const auto instance = body.find("instance"); instance != body.end() && instance->is_string()) {
        reply.instance = instance->get<std::string>();
    }
    return reply;
}

} // namespace

std::set<uid_t> ControlClient::trustedOwners(bool placesMoved)
{
    // Root is always trusted, and the effective user is trusted only when placesMoved is set. For
    // example, false gives {0}.
    std::set<uid_t> trusted{0};
    if (placesMoved) {
        trusted.insert(::geteuid());
    }
    return trusted;
}

ControlClient::ControlClient(std::uint16_t port, std::string secret, std::set<uid_t> trusted)
    : m_port(port)
    , m_secret(std::move(secret))
    , m_trusted(std::move(trusted))
{
}

std::optional<ControlClient::Reply> ControlClient::get(const std::string& path) const
{
    return exchange("GET", path, nullptr);
}

std::optional<ControlClient::Reply> ControlClient::post(const std::string& path, const std::string& jsonBody) const
{
    return exchange("POST", path, &jsonBody);
}

std::optional<ControlClient::Reply>
ControlClient::exchange(const std::string& method, const std::string& path, const std::string* body) const
{
    const Socket socket;
    if (socket.fd() < 0 || !connectTo(socket.fd(), m_port)) {
        return std::nullopt;
    }
    // Checked once connected, against this very connection: a check made
    // before could be outrun by a program that takes the port meanwhile.
    const ListenerCheck check = checkLoopbackListener(m_port, localPortOf(socket.fd()), m_trusted);
    // An untrusted owner is thrown as an exception, so callers can tell it apart from the nullopt
    // they get for connection failures, timeouts and unreadable replies.
    if (check.verdict == ListenerCheck::Verdict::untrusted) {
        throw UntrustedListener(check.text);
    }
    if (check.verdict == ListenerCheck::Verdict::nothingListens) {
        return std::nullopt; // the service went away just now (a restart)
    }
    // Connection: close makes the service close the connection after its reply, and receiveAll
    // relies on that to know the reply is complete.
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                          "\r\nx-secret: " + m_secret + "\r\nConnection: close\r\n";
    if (body) {
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
    }
    request += "\r\n";
    if (body) {
        request += *body;
    }
    // The 30-second deadline starts after the owner check and covers sending and receiving
    // together.
    const auto deadline = std::chrono::steady_clock::now() + exchangeLimit;
    if (!sendAll(socket.fd(), request, deadline)) {
        return std::nullopt;
    }
    const std::optional<std::string> answer = receiveAll(socket.fd(), deadline);
    return answer ? toReply(*answer) : std::nullopt;
}

ControlClient::Pairing ControlClient::waitUntilPaired(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Each round starts with a fresh Pairing, so the result shows only the final attempt.
        Pairing pairing;
        try {
            const auto reply = get("/status");
            pairing.paired = reply && reply->status == 200;
        } catch (const UntrustedListener& e) {
            // The service may be about to take its port back; only the last word counts.
            pairing.untrustedListener = e.what();
        }
        // At least one attempt is made even with a zero limit. Because the deadline is checked
        // only between attempts, the wait can overshoot it by one exchange.
        if (pairing.paired || std::chrono::steady_clock::now() >= deadline) {
            return pairing;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace halvex::tessarine
