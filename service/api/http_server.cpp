// The control interface's HTTP server: Boost.Beast's parser with fixed limits
// on one Asio thread, and its own bookkeeping of connections and deadlines.

#include "api/http_server.h"

#include "api/limited_request_parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <list>
#include <stdexcept>

namespace halvex::tessarine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

// Only ASCII letters are lowered, without any locale, so other bytes pass through unchanged.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// The client went away (or never sent a whole message): nobody to answer.
bool clientGone(const ErrorCode& error)
{
    // Besides end of stream and a partial message, any error outside Beast's HTTP category, such
    // as a reset socket from Asio, counts as the client gone and closes the connection without a
    // reply.
    return error == http::error::end_of_stream || error == http::error::partial_message ||
           error.category() != http::make_error_code(http::error::bad_target).category();
}

} // namespace

struct HttpServer::Core
{
    class Connection;

    Core(Limits limits, Handlers handlers)
        : limits(limits)
        , handlers(std::move(handlers))
    {
    }

    void accept();
    void admit(tcp::socket socket);
    // Closes the oldest connection that has not delivered a request; false
    // when every open one has.
    bool makeRoom();
    void forget(Connection& connection);
    void closeAll();

    // Replies that come late hold the core, and so the io context they are
    // posted to, alive.
    std::weak_ptr<Core> self;
    // A concurrency hint of 1: the context is run by the one thread that calls serve().
    asio::io_context io{1};
    const Limits limits;
    const Handlers handlers;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    // Oldest first; touched on the server's thread only.
    std::list<std::shared_ptr<Connection>> connections;
    // Kept atomic so openConnections() can be read from any thread while the list itself stays on
    // the server's thread.
    std::atomic<std::size_t> open{0};
    std::atomic_bool stopping{false};
};

class HttpServer::Core::Connection final : public std::enable_shared_from_this<Connection>
{
public:
    enum class Stage
    {
        reading,   // the request is on its way
        handling,  // the handler has it
        replying,  // the reply is on its way
        lingering, // the reply is out; what the client still sends is dropped
        closed
    };

    // Caps the read buffer at the header limit plus 64 KiB of read-ahead.
    Connection(Core& core, tcp::socket socket)
        : m_core(core)
        , m_socket(std::move(socket))
        , m_timer(core.io)
        , m_buffer(core.limits.maxHeaderBytes + 64 * 1024)
    {
    }

    // Lets forget() erase this connection from the list in constant time.
    std::list<std::shared_ptr<Connection>>::iterator position;

    void start()
    {
        m_stage = Stage::reading;
        // One timer covers the headers and the body together; dispatch() cancels it.
        expireAfter(m_core.limits.requestTime);
        const HttpServer::Limits& limits = m_core.limits;
        m_parser.emplace(LimitedRequestParser::Limits{
            limits.maxRequestLineBytes, limits.maxHeaderBytes, limits.maxHeaderCount, limits.maxBodyBytes});
        http::async_read_header(m_socket,
                                m_buffer,
                                *m_parser,
                                [self = shared_from_this()](ErrorCode error, std::size_t) { self->onHeader(error); });
    }

    // Whether closing it wrongs no one who has asked for something.
    bool idle() const { return m_stage == Stage::reading || m_stage == Stage::lingering; }

    bool hasUnreadBytes() const
    {
        ErrorCode ignored;
        // Counts bytes received but not yet read; an error counts as none.
        return m_socket.available(ignored) > 0;
    }

    void close()
    {
        if (m_stage == Stage::closed) {
            return;
        }
        // forget() erases the list's pointer, which may be the last owner, so this copy keeps the
        // object alive until close() returns.
        const auto keep = shared_from_this();
        m_stage = Stage::closed;
        m_timer.cancel();
        ErrorCode ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_core.forget(*this);
    }

    void reply(HttpReply reply)
    {
        // A reply that arrives after the timer closed the connection, or after a screen refusal
        // was written, is dropped.
        if (m_stage != Stage::handling) {
            return;
        }
        write(std::move(reply));
    }

private:
    void expireAfter(std::chrono::milliseconds limit)
    {
        m_timer.expires_after(limit);
        // Resetting or cancelling the timer completes the earlier wait with operation_aborted, so
        // only a real expiry closes the connection.
        m_timer.async_wait([self = shared_from_this()](ErrorCode error) {
            if (!error) {
                self->close();
            }
        });
    }

    // Answers a request that ended in an error of its own; false when there
    // was none.
    bool refusedFor(const ErrorCode& error)
    {
        if (!error) {
            return false;
        }
        const HttpServer::Limits& limits = m_core.limits;
        using Breach = LimitedRequestParser::Breach;
        // Order matters: too many headers comes first, then the request line when the parser says
        // so or never finished it, so a 10 KB URL with no line end gets 414 rather than 431.
        if (error == http::error::header_limit && m_parser->breach() == Breach::headerCount) {
            refuse(431, "The request has more than " + std::to_string(limits.maxHeaderCount) + " headers");
        } else if (error == http::error::header_limit &&
                   (m_parser->breach() == Breach::requestLine || !m_parser->requestLineSeen())) {
            refuse(414, "The request line is longer than " + std::to_string(limits.maxRequestLineBytes) + " bytes");
        } else if (error == http::error::header_limit) {
            refuse(431, "The request's headers are larger than " + std::to_string(limits.maxHeaderBytes) + " bytes");
        } else if (error == http::error::body_limit) {
            // Integer division: a limit of 8388608 bytes reads "8 MiB".
            refuse(413, "The request body is larger than " + std::to_string(limits.maxBodyBytes / 1048576) + " MiB");
        } else if (clientGone(error)) {
            close();
        } else {
            refuse(400, "The request is not valid HTTP: " + error.message());
        }
        return true;
    }

    void onHeader(const ErrorCode& error)
    {
        // The stage check drops a read that completes after the timer has already closed the
        // connection.
        if (m_stage != Stage::reading || refusedFor(error)) {
            return;
        }
        // The screen sees the headers before any body is read, so a refused request's body is
        // never read.
        if (m_core.handlers.screen) {
            if (auto refusal = m_core.handlers.screen(m_parser->request())) {
                write(std::move(*refusal));
                return;
            }
        }
        // With no body announced, the parser is already done after the headers.
        if (m_parser->is_done()) {
            dispatch();
            return;
        }
        // 100 Continue is sent only when the client asked for it and a body is still to come; the
        // comparison ignores case.
        if (lowerCase(m_parser->request().header("expect").value_or("")) == "100-continue") {
            static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(m_socket,
                              asio::buffer(goOn.data(), goOn.size()),
                              [self = shared_from_this()](ErrorCode error, std::size_t) {
                                  if (error) {
                                      self->close();
                                  } else if (self->m_stage == Stage::reading) {
                                      self->readBody();
                                  }
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_socket, m_buffer, *m_parser, [self = shared_from_this()](ErrorCode error, std::size_t) {
            self->onBody(error);
        });
    }

    void onBody(const ErrorCode& error)
    {
        if (m_stage != Stage::reading || refusedFor(error)) {
            return;
        }
        dispatch();
    }

    void dispatch()
    {
        m_stage = Stage::handling;
        m_timer.cancel();
        // The parser and buffer are dropped, since each connection serves a single request and
        // leftover bytes are never needed.
        HttpRequest request = std::move(m_parser->request());
        m_parser.reset();
        m_buffer.clear();
        // The reply may come from any thread, or after this connection is
        // gone: it is carried over to the server's thread and dropped when
        // nobody waits for it any more.
        const std::weak_ptr<Connection> weak = shared_from_this();
        asio::io_context& io = m_core.io;
        // The Responder holds the core, and so the io context it posts to, alive for as long as
        // any copy of it exists.
        std::shared_ptr<Core> keepAlive = m_core.self.lock();
        Responder responder([weak, &io, keepAlive](HttpReply reply) {
            // The reply is moved to the server's thread; if the connection is gone, the weak
            // pointer fails and the reply is dropped.
            asio::post(io, [weak, reply = std::move(reply)]() mutable {
                if (const auto self = weak.lock()) {
                    self->reply(std::move(reply));
                }
            });
        });
        m_core.handlers.handle(std::move(request), std::move(responder));
    }

    void refuse(int status, const std::string& message) { write(m_core.handlers.refusal(status, message)); }

    void write(HttpReply reply)
    {
        m_stage = Stage::replying;
        expireAfter(m_core.limits.replyTime);
        m_response.result(static_cast<unsigned>(reply.status));
        m_response.version(11);
        m_response.set(http::field::content_type, reply.contentType);
        // Keep-alive off: each connection carries one request and one reply.
        m_response.keep_alive(false);
        m_response.body() = std::move(reply.body);
        m_response.prepare_payload();
        http::async_write(m_socket, m_response, [self = shared_from_this()](ErrorCode error, std::size_t) {
            if (error) {
                self->close();
            } else {
                self->linger();
            }
        });
    }

    void linger()
    {
        if (m_stage != Stage::replying) {
            return;
        }
        m_stage = Stage::lingering;
        // Frees the sent body while the connection lingers.
        m_response = {};
        expireAfter(m_core.limits.lingerTime);
        ErrorCode ignored;
        // Only the sending side is shut; reading and dropping the client's input until it closes
        // or lingerTime passes keeps a close with unread input from resetting the connection
        // before the client has read the reply.
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(asio::buffer(m_scratch), [self = shared_from_this()](ErrorCode error, std::size_t) {
            // The client's end of stream arrives here as an error and closes the connection.
            if (error) {
                self->close();
            } else if (self->m_stage == Stage::lingering) {
                self->drain();
            }
        });
    }

    Core& m_core;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::optional<LimitedRequestParser> m_parser;
    http::response<http::string_body> m_response;
    std::array<char, 4096> m_scratch{};
    Stage m_stage = Stage::reading;
};

void HttpServer::Core::accept()
{
    acceptor.async_accept([this](ErrorCode error, tcp::socket socket) {
        // After stop() or closeAll(), a completing accept starts no further accept.
        if (stopping || !acceptor.is_open()) {
            return;
        }
        if (!error) {
            admit(std::move(socket));
        } else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                   error == asio::error::no_memory) {
            // The waiting connection stays queued; try again once one of ours is gone.
            makeRoom();
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](ErrorCode waitError) {
                if (!waitError) {
                    accept();
                }
            });
            return;
        }
        accept();
    });
}

void HttpServer::Core::admit(tcp::socket socket)
{
    // At the limit, an idle connection is closed to make room; when every open connection is busy,
    // the new socket is closed at once.
    if (connections.size() >= limits.maxConnections && !makeRoom()) {
        ErrorCode ignored;
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    connections.push_back(connection);
    // Recorded right after push_back, so it points at this connection's own entry.
    connection->position = std::prev(connections.end());
    ++open;
    connection->start();
}

bool HttpServer::Core::makeRoom()
{
    // A connection whose request is already waiting to be read is the one a
    // real client just made: it goes last.
    std::shared_ptr<Connection> victim;
    // Two passes: first an idle connection with nothing waiting to be read, then any idle one;
    // with A handling, B reading with bytes waiting and C lingering empty, C is closed.
    for (const auto& connection : connections) {
        if (connection->idle() && !connection->hasUnreadBytes()) {
            victim = connection;
            break;
        }
    }
    if (!victim) {
        const auto idle = std::find_if(
            connections.begin(), connections.end(), [](const auto& connection) { return connection->idle(); });
        if (idle == connections.end()) {
            return false;
        }
        victim = *idle;
    }
    victim->close();
    return true;
}

void HttpServer::Core::forget(Connection& connection)
{
    // Called only from Connection::close(), which marks the connection closed first, so each
    // connection is erased once.
    connections.erase(connection.position);
    --open;
}

void HttpServer::Core::closeAll()
{
    ErrorCode ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    // Each close() erases the front entry, so the loop ends once every connection is closed.
    while (!connections.empty()) {
        connections.front()->close();
    }
}

HttpServer::HttpServer(Limits limits, Handlers handlers)
    : m_limits(limits)
    , m_core(std::make_shared<Core>(limits, std::move(handlers)))
{
    // The weak self pointer can only be set after make_shared has built the owner.
    m_core->self = m_core;
}

HttpServer::~HttpServer()
{
    // stop() returns at once when serve() already stopped.
    stop();
    // serve() has returned (or never ran): nothing else touches the core now.
    m_core->closeAll();
}

std::uint16_t HttpServer::bind(const std::string& address, std::uint16_t port)
{
    const auto fail = [&address, port]() -> std::runtime_error {
        // With port 0 the message names no port, since the system would have chosen one.
        if (port == 0) {
            return std::runtime_error("Cannot listen on " + address);
        }
        return std::runtime_error("Cannot listen on " + address + ":" + std::to_string(port) +
                                  " (is another Tessarine service running?)");
    };
    ErrorCode error;
    const tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
    if (error) {
        throw fail();
    }
    tcp::acceptor& acceptor = m_core->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Reuse of the address lets a restarted service bind while old connections still linger on
        // the port.
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        acceptor.close(error);
        throw fail();
    }
    // Gives the port actually bound: binding port 0 returns the one the system chose.
    return acceptor.local_endpoint().port();
}

void HttpServer::serve()
{
    Core& core = *m_core;
    // When stop() came first, the context is never run, and only closeAll() below runs.
    if (!core.stopping) {
        core.accept();
        core.io.run();
    }
    core.closeAll();
}

void HttpServer::stop()
{
    Core& core = *m_core;
    // exchange makes a second stop() do nothing; the close is posted so it runs on the server's
    // thread, the only one that touches the connection list.
    if (core.stopping.exchange(true)) {
        return;
    }
    asio::post(core.io, [&core] {
        core.closeAll();
        core.io.stop();
    });
}

std::size_t HttpServer::openConnections() const
{
    return m_core->open.load();
}

} // namespace halvex::tessarine
