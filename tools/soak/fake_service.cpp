// A stand-in for the Tessarine service on a loopback port, for the soak run
// and the benchmarks: it reports a running tunnel and serves a log that
// starts with FILL lines and grows by LINES_PER_SECOND lines every second,
// dropping its oldest beyond MAX_LINES. Like our service it numbers its
// lines ("/logs?after=N&log=NAME") and answers event requests ("/events");
// with --plain it speaks only the protocol's plain form (whole log, no
// events), as an older service does.
//
//   soak_fake_service PORT_FILE [MAX_LINES] [LINES_PER_SECOND] [FILL] [--plain]
//
// Writes the port it listens on to PORT_FILE and runs until killed.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

class GrowingLog
{
public:
    explicit GrowingLog(std::size_t maxLines)
        : m_maxLines(maxLines)
    {
    }

    void grow(std::size_t lines)
    {
        {
            const std::lock_guard lock(m_mutex);
            const std::time_t now = std::time(nullptr);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
            for (std::size_t i = 0; i < lines; ++i) {
                const std::size_t number = m_next++;
                const char* level = number % 50 == 0 ? "warn" : (number % 7 == 0 ? "debug" : "info");
                m_lines.push_back(std::string("time=\"") + stamp + "\" level=" + level + " msg=\"Tunnel packet " +
                                  std::to_string(number) + "\" vpnIp=100.64.0." + std::to_string(number % 250));
                if (m_lines.size() > m_maxLines) {
                    m_lines.pop_front();
                }
            }
        }
        m_grew.notify_all();
    }

    // The whole log, or the lines after `after` of log `name`, as our
    // service answers.
    Json reply(const std::optional<std::size_t>& after, const std::string& name, bool numbered) const
    {
        const std::lock_guard lock(m_mutex);
        return replyLocked(after, name, numbered);
    }

    // Waits until lines come after `after`, or `wait` passes.
    Json awaitLines(std::size_t after, const std::string& name, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        m_grew.wait_for(lock, wait, [&] { return name != logName || after + 1 < m_next; });
        return replyLocked(after, name, true);
    }

    const std::string logName = "soak-log";

private:
    Json replyLocked(const std::optional<std::size_t>& after, const std::string& name, bool numbered) const
    {
        const std::size_t first = m_next - m_lines.size();
        const bool continues = after && name == logName && *after + 1 >= first && *after < m_next;
        const std::size_t from = continues ? *after + 1 : first;
        std::string text;
        for (std::size_t number = from; number < m_next; ++number) {
            text += m_lines[number - first];
            text += '\n';
        }
        Json body{{"message", "connected"}, {"data", std::move(text)}};
        if (numbered) {
            body["log"] = logName;
            body["first"] = first;
            body["next"] = m_next;
            body["from"] = from;
        }
        return body;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_grew;
    std::deque<std::string> m_lines;
    std::size_t m_maxLines;
    std::size_t m_next = 1;
};

void answer(httplib::Response& response, const Json& body)
{
    response.set_content(body.dump(), "application/json");
}

std::optional<std::size_t> afterParam(const httplib::Request& request)
{
    if (!request.has_param("after")) {
        return std::nullopt;
    }
    try {
        return std::stoull(request.get_param_value("after"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool plain = std::find(args.begin(), args.end(), "--plain") != args.end();
    args.erase(std::remove(args.begin(), args.end(), "--plain"), args.end());
    if (args.empty()) {
        std::fprintf(stderr, "usage: %s PORT_FILE [MAX_LINES] [LINES_PER_SECOND] [FILL] [--plain]\n", argv[0]);
        return 2;
    }
    const std::size_t maxLines = args.size() > 1 ? std::stoul(args[1]) : 100000;
    const std::size_t linesPerSecond = args.size() > 2 ? std::stoul(args[2]) : 1000;
    const std::size_t fill = args.size() > 3 ? std::stoul(args[3]) : 0;
    GrowingLog log(maxLines);
    log.grow(fill);

    httplib::Server server;
    // Held event requests each take a worker; plenty for one app.
    server.new_task_queue = [] {
        return new httplib::ThreadPool(16);
    };
    server.Get("/status", [](const httplib::Request&, httplib::Response& r) { answer(r, {{"message", "connected"}}); });
    server.Get("/version", [](const httplib::Request&, httplib::Response& r) { answer(r, {{"message", "1000"}}); });
    server.Get("/logs", [&log, plain](const httplib::Request& request, httplib::Response& r) {
        Json body = log.reply(plain ? std::nullopt : afterParam(request), request.get_param_value("log"), !plain);
        body["message"] = "ok";
        answer(r, body);
    });
    if (!plain) {
        server.Get("/events", [&log](const httplib::Request& request, httplib::Response& r) {
            const std::optional<std::size_t> after = afterParam(request);
            const bool statusKnown = request.get_param_value("status") == "connected";
            std::chrono::milliseconds wait{0};
            try {
                wait = std::chrono::milliseconds(std::min(25000ULL, std::stoull(request.get_param_value("wait"))));
            } catch (const std::exception&) {
            }
            if (!statusKnown || !after) {
                answer(r, log.reply(after, request.get_param_value("log"), true));
                return;
            }
            answer(r, log.awaitLines(*after, request.get_param_value("log"), wait));
        });
    }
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
    std::ofstream(args[0]) << port << '\n';

    if (linesPerSecond > 0) {
        std::thread grower([&log, linesPerSecond] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                log.grow(linesPerSecond);
            }
        });
        grower.detach();
    }
    server.listen_after_bind();
    return 0;
}
