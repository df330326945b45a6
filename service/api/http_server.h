// The HTTP server of the control interface, built to withstand any local user.

#pragma once

#include "api/http_exchange.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvex::tessarine {

// An HTTP/1.1 server on one loopback address, one request per connection,
// run by one thread that only moves bytes: what a request asks is worked out
// by the handler, which answers later through its Responder. Everyone on the
// machine can connect, so every request is held to fixed limits before
// anything else looks at it, and no connection can keep others out:
//   - the request line, the header block and the number of header fields are
//     capped (414, 431), and so is the body, chunked or not (413);
//   - the whole request must arrive within `requestTime` of the connection
//     being accepted, however slowly its bytes trickle in;
//   - at most `maxConnections` are open; a new one takes the place of the
//     oldest that has not yet delivered a request, so a flood of idle
//     connections only ever pushes out its own kind;
//   - stop() closes every connection at once, whatever each is doing.
class HttpServer final
{
public:
    struct Limits
    {
        std::size_t maxRequestLineBytes = 4 * 1024;
        // The request line and every header field together.
        std::size_t maxHeaderBytes = 16 * 1024;
        std::size_t maxHeaderCount = 64;
        std::size_t maxBodyBytes = 4 * 1024 * 1024;
        std::size_t maxConnections = 64;
        // From accepting the connection to the request's last byte.
        std::chrono::milliseconds requestTime{5000};
        // For the client to take the whole reply.
        std::chrono::milliseconds replyTime{10000};
        // After a reply sent before the request was read to its end, what
        // the client still sends is read and dropped for this long, so the
        // close does not reset the connection before the reply is read.
        std::chrono::milliseconds lingerTime{2000};
    };

    struct Handlers
    {
        // Sees the request line and the headers before the body is read; a
        // reply refuses the request then and there.
        std::function<std::optional<HttpReply>(const HttpRequest& head)> screen;
        // The whole request, on the server's thread: must not block.
        std::function<void(HttpRequest request, Responder responder)> handle;
        // The reply for a request the server itself refuses (bad syntax, limits).
        std::function<HttpReply(int status, const std::string& message)> refusal;
    };

    HttpServer(Limits limits, Handlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (0 picks a free port) and gives the port.
    // Throws std::runtime_error when it cannot.
    std::uint16_t bind(const std::string& address, std::uint16_t port);
    // Serves on the calling thread until stop().
    void serve();
    // From any thread, also before serve(): every connection is closed and
    // serve() returns; replies still to come are dropped.
    void stop();

    // Connections open right now; for tests and benchmarks.
    std::size_t openConnections() const;

    const Limits& limits() const { return m_limits; }

private:
    struct Core;
    Limits m_limits;
    std::shared_ptr<Core> m_core;
};

} // namespace halvex::tessarine
