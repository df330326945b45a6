// A stand-in for the Tessarine service on a loopback port, for the soak run:
// it reports a running tunnel and serves a log that grows by a block of lines
// every second up to a bound, then keeps changing by dropping its oldest lines.
//
//   soak_fake_service PORT_FILE [MAX_LINES] [LINES_PER_SECOND]
//
// Writes the port it listens on to PORT_FILE and runs until killed.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

class GrowingLog
{
public:
    GrowingLog(std::size_t maxLines, std::size_t linesPerSecond)
        : m_maxLines(maxLines)
        , m_linesPerSecond(linesPerSecond)
    {
    }

    void grow()
    {
        const std::lock_guard lock(m_mutex);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        for (std::size_t i = 0; i < m_linesPerSecond; ++i) {
            ++m_written;
            const char* level = m_written % 50 == 0 ? "warn" : (m_written % 7 == 0 ? "debug" : "info");
            m_lines.push_back(std::string("time=\"") + stamp + "\" level=" + level + " msg=\"Tunnel packet " +
                              std::to_string(m_written) + "\" vpnIp=100.64.0." + std::to_string(m_written % 250));
            if (m_lines.size() > m_maxLines) {
                m_lines.pop_front();
            }
        }
    }

    std::string text() const
    {
        const std::lock_guard lock(m_mutex);
        std::string joined;
        for (const std::string& line : m_lines) {
            joined += line;
            joined += '\n';
        }
        return joined;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    std::size_t m_maxLines;
    std::size_t m_linesPerSecond;
    std::size_t m_written = 0;
};

void answer(httplib::Response& response, const nlohmann::json& body)
{
    response.set_content(body.dump(), "application/json");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT_FILE [MAX_LINES] [LINES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const std::size_t maxLines = argc > 2 ? std::stoul(argv[2]) : 100000;
    const std::size_t linesPerSecond = argc > 3 ? std::stoul(argv[3]) : 1000;
    GrowingLog log(maxLines, linesPerSecond);

    httplib::Server server;
    server.Get("/status", [](const httplib::Request&, httplib::Response& r) { answer(r, {{"message", "connected"}}); });
    server.Get("/version", [](const httplib::Request&, httplib::Response& r) { answer(r, {{"message", "1000"}}); });
    server.Get("/logs", [&log](const httplib::Request&, httplib::Response& r) { answer(r, {{"data", log.text()}}); });
    server.Get("/tunnels", [](const httplib::Request&, httplib::Response& r) {
        answer(r, {{"data", R"({"tunnels":[{"vpnIp":"100.64.0.1","direct":true,"currentRemote":"127.0.0.1:4242"}]})"}});
    });
    server.Get("/config", [](const httplib::Request&, httplib::Response& r) {
        answer(r, {{"message", "auto-connect=false"}});
    });
    server.Post(".*", [](const httplib::Request&, httplib::Response& r) { answer(r, {{"message", "ok"}}); });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    std::ofstream(argv[1]) << port << '\n';

    std::thread grower([&log] {
        for (;;) {
            log.grow();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    grower.detach();
    server.listen_after_bind();
    return 0;
}
