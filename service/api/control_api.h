#pragma once

#include "api/event_watch.h"
#include "api/http_server.h"
#include "base/service_log.h"
#include "base/state_store.h"
#include "base/worker_pool.h"
#include "tunnel/tunnel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace halvex::tessarine {

// The control interface the app drives, on 127.0.0.1 only: /start, /stop,
// /status, /logs, /config, /version, /tunnels, /update for the service's own
// update command, and /events, which answers as soon as the status word or
// the log has something new ("/logs?after=N&log=NAME" gives the lines after
// one the app holds). Every request passes the browser and secret checks as
// soon as its headers are in, before its body is read; every reply is a
// JSON object with "message" (and "data" where the app reads it); bodies
// above 4 MiB are refused. The server's own limits are in HttpServer.
class ControlApi final
{
public:
    static constexpr std::size_t maxBodyBytes = 4 * 1024 * 1024;
    // Jobs that may block (a start waits for nebula) run on this many threads.
    static constexpr std::size_t workerThreads = 4;

    struct Hooks
    {
        // Takes the binary at the path as the service's replacement and
        // restarts into it; gives the reply to send.
        std::function<StartOutcome(const std::string& path)> replaceBinary;
    };

    static HttpServer::Limits defaultLimits();

    ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks);
    ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks, HttpServer::Limits limits);
    ~ControlApi();
    ControlApi(const ControlApi&) = delete;
    ControlApi& operator=(const ControlApi&) = delete;

    // Binds 127.0.0.1:port (0 picks a free one); throws std::runtime_error
    // when the port is taken.
    std::uint16_t bind(std::uint16_t port);
    // Answers requests until stop(); call after bind().
    void serve();
    // From any thread: every connection closes at once and serve() returns.
    void stop();

    // Differs for every run of the service, so an update can tell the new
    // service from the old one.
    const std::string& instance() const { return m_instance; }

    std::size_t openConnections() const { return m_server.openConnections(); }
    // Event requests held until something is new; for tests.
    std::size_t heldEventRequests() const { return m_events.heldRequests(); }

private:
    // Runs on the server's thread with the whole request and answers through
    // the responder, now or later; must not block.
    using Handler = std::function<void(HttpRequest request, Responder responder)>;
    // Runs on a worker thread and gives the reply.
    using BlockingHandler = std::function<HttpReply(const HttpRequest& request)>;

    // The table of endpoints.
    void routes();
    void answerLater(const std::string& method, const std::string& path, Handler handler);
    void answerOnWorker(const std::string& method, const std::string& path, BlockingHandler handler);

    std::optional<HttpReply> screen(const HttpRequest& head) const;
    void handle(HttpRequest request, Responder responder);

    StateStore& m_store;
    ServiceLog& m_log;
    Tunnel& m_tunnel;
    Hooks m_hooks;
    std::string m_instance;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    // Outlives the workers and the server, which may still hand it requests.
    EventWatch m_events;
    WorkerPool m_workers{workerThreads};
    // Goes first: no request reaches the workers once they wind down.
    HttpServer m_server;
};

} // namespace halvex::tessarine
