/*
 * Assembles the service's log, state store, tunnel and control API in one process on a temporary
 * folder, and serves requests on a thread of its own. Each member is built from the ones declared
 * before it, and m_dir must exist before makePaths reads it.
 */
#pragma once

#include "api/control_api.h"
#include "base/service_log.h"
#include "base/state_store.h"
#include "tunnel/tunnel.h"

#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace halvex::test {

// The service's parts as "run" puts them together, in this process: state in
// a temporary folder, the control interface on a free loopback port, paired
// with `secret`. Stopped and removed with the object.
class ServiceUnderTest final
{
public:
    // Initialization runs in the order the members are declared, not the order listed here. That
    // order is what gives m_log and m_store valid paths.
    explicit ServiceUnderTest(const std::string& secret,
                              tessarine::Tunnel::Timings timings = fastTimings(),
                              tessarine::HttpServer::Limits limits = tessarine::ControlApi::defaultLimits())
        : m_paths(makePaths(m_dir))
        , m_log(m_paths.logFile())
        , m_store(m_paths)
        , m_tunnel(m_store, m_log, timings)
        , m_api(m_store, m_log, m_tunnel, {}, limits)
    {
        // An empty secret leaves the store without one.
        if (!secret.empty()) {
            m_store.setSecret(secret);
        }
        // Port 0 has the API bind a free port, and the chosen port is kept for clients.
        m_port = m_api.bind(0);
        // serve blocks, so it runs on its own thread while tests make blocking requests from the
        // main thread.
        m_server = std::thread([this] { m_api.serve(); });
    }
    ~ServiceUnderTest() { stop(); }

    // Stops serving; true once the server's thread has ended.
    void stop()
    {
        // Calling stop before join is required, since join waits for serve to return. The joinable
        // check lets the destructor call this again after an explicit stop without joining twice.
        m_api.stop();
        if (m_server.joinable()) {
            m_server.join();
        }
    }

    // Short periods, so that restart and hostmap behaviour show up within a test's running time.
    static tessarine::Tunnel::Timings fastTimings()
    {
        tessarine::Tunnel::Timings timings;
        timings.hostmapPeriod = std::chrono::milliseconds(300);
        timings.firstRestartDelay = std::chrono::milliseconds(100);
        timings.maxRestartDelay = std::chrono::milliseconds(400);
        timings.startLimit = std::chrono::seconds(20);
        return timings;
    }

    std::uint16_t port() const { return m_port; }
    tessarine::ControlApi& api() { return m_api; }
    tessarine::StateStore& store() { return m_store; }
    tessarine::Tunnel& tunnel() { return m_tunnel; }
    tessarine::ServiceLog& log() { return m_log; }
    const tessarine::ServicePaths& paths() const { return m_paths; }

private:
    static tessarine::ServicePaths makePaths(const QTemporaryDir& dir)
    {
        tessarine::ServicePaths paths;
        paths.stateDir = dir.filePath(QStringLiteral("state")).toStdString();
        paths.installDir = dir.filePath(QStringLiteral("bin")).toStdString();
        // A bare name, so nebula is looked up on PATH.
        paths.nebula = "nebula";
        return paths;
    }

    QTemporaryDir m_dir;
    tessarine::ServicePaths m_paths;
    tessarine::ServiceLog m_log;
    tessarine::StateStore m_store;
    tessarine::Tunnel m_tunnel;
    tessarine::ControlApi m_api;
    std::uint16_t m_port = 0;
    std::thread m_server;
};

} // namespace halvex::test
