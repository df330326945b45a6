#pragma once

#include "base/service_log.h"
#include "base/state_store.h"
#include "tunnel/tunnel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace halvex::tessarine {

// The control interface the app drives, on 127.0.0.1 only: /start, /stop,
// /status, /logs, /config, /version, /tunnels, and /update for the service's
// own update command. Every request passes the browser and secret checks
// first; every reply is a JSON object with "message" (and "data" where the
// app reads it); bodies above 4 MiB are refused.
class ControlApi final
{
public:
    static constexpr std::size_t maxBodyBytes = 4 * 1024 * 1024;

    struct Hooks
    {
        // Takes the binary at the path as the service's replacement and
        // restarts into it; gives the reply to send.
        std::function<StartOutcome(const std::string& path)> replaceBinary;
    };

    ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks);
    ~ControlApi();
    ControlApi(const ControlApi&) = delete;
    ControlApi& operator=(const ControlApi&) = delete;

    // Binds 127.0.0.1:port (0 picks a free one); throws std::runtime_error
    // when the port is taken.
    std::uint16_t bind(std::uint16_t port);
    // Answers requests until stop(); call after bind().
    void serve();
    void stop();

    // Differs for every run of the service, so an update can tell the new
    // service from the old one.
    const std::string& instance() const { return m_instance; }

private:
    void routes();

    StateStore& m_store;
    ServiceLog& m_log;
    Tunnel& m_tunnel;
    Hooks m_hooks;
    std::string m_instance;
    std::unique_ptr<httplib::Server> m_server;
};

} // namespace halvex::tessarine
