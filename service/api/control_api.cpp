// The control interface's endpoints: each one's checks, its work on the tunnel and its reply.

#include "api/control_api.h"

#include "api/diagnostics_view.h"
#include "api/request_guard.h"
#include "base/document.h"
#include "base/version.h"

#include <random>

namespace halvex::tessarine {

namespace {

// Every reply carries "message", and "data" only when it is given. The replace handler swaps
// invalid UTF-8, such as in exception text, for U+FFFD so that dump does not throw.
HttpReply jsonReply(int status, const std::string& message, const Json* data = nullptr)
{
    Json body{{"message", message}};
    if (data) {
        body["data"] = *data;
    }
    return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// For bodies that already carry their own "message", such as log slices and events; the status is
// always 200.
HttpReply bodyReply(const Json& body)
{
    return {200, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

HttpReply outcomeReply(const StartOutcome& outcome)
{
    return jsonReply(outcome.httpStatus, outcome.message);
}

// While connected: whether a lighthouse answered lately. Left out otherwise,
// as a service from before it leaves it out.
void addLighthouseContact(Json& body, const Tunnel& tunnel)
{
    if (const std::optional<bool> contact = tunnel.lighthouseContact()) {
        body["lighthouseContact"] = *contact;
    }
}

// One random 64-bit number per run, sent as decimal text. The distribution's default range covers
// 0 to the largest unsigned long long.
std::string randomInstance()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> pick;
    return std::to_string(pick(device));
}

// The JSON object of a POST body, or the reply that refuses it.
std::variant<Json, HttpReply> bodyObject(const HttpRequest& request)
{
    // The nesting depth is checked on the raw text before parsing, so input that is too deep never
    // reaches the parser.
    if (exceedsJsonNesting(request.body, maxJsonNesting)) {
        return jsonReply(400, "The request body is nested deeper than " + std::to_string(maxJsonNesting) + " levels");
    }
    Json body;
    try {
        // An empty body counts as an empty object. Endpoints that need members then refuse it with
        // their own message; for example, POST /config with no body answers "Unknown setting: ".
        body = request.body.empty() ? Json::object() : Json::parse(request.body);
    } catch (const Json::exception&) {
        return jsonReply(400, "The request body is not JSON");
    }
    if (!body.is_object()) {
        return jsonReply(400, "The request body is not a JSON object");
    }
    return body;
}

std::string textMember(const Json& body, const char* key)
{
    const auto found = body.find(key);
    // A missing member and a non-string member both read as empty. For example, {"value": true}
    // gives "" and POST /config refuses it.
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

HttpServer::Limits ControlApi::defaultLimits()
{
    // Only the body size is set here; the other limits keep HttpServer's defaults.
    HttpServer::Limits limits;
    limits.maxBodyBytes = maxBodyBytes;
    return limits;
}

ControlApi::ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks)
    : ControlApi(store, log, tunnel, std::move(hooks), defaultLimits())
{
}

ControlApi::ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks, HttpServer::Limits limits)
    : m_store(store)
    , m_log(log)
    , m_tunnel(tunnel)
    , m_hooks(std::move(hooks))
    , m_instance(randomInstance())
    , m_events(m_log, [this] { return std::string(statusWord(m_tunnel.status())); })
    , m_server(limits,
               HttpServer::Handlers{[this](const HttpRequest& head) { return screen(head); },
                                    [this](HttpRequest request, Responder responder) {
                                        handle(std::move(request), std::move(responder));
                                    },
                                    [](int status, const std::string& message) {
                                        return jsonReply(status, message);
                                    }})
{
    // Routes are filled in here, so the table is complete before bind or serve can let a request
    // in.
    routes();
}

ControlApi::~ControlApi() = default;

std::uint16_t ControlApi::bind(std::uint16_t port)
{
    // Only the loopback address is bound, so the port cannot be reached from other hosts.
    return m_server.bind("127.0.0.1", port);
}

void ControlApi::serve()
{
    m_server.serve();
}

void ControlApi::stop()
{
    m_server.stop();
}

void ControlApi::routes()
{
    answerOnWorker("GET", "/status", [this](const HttpRequest&) {
        // The message is the tunnel's status word itself, with lighthouseContact added only when
        // the tunnel reports one.
        Json body{{"message", std::string(statusWord(m_tunnel.status()))}};
        addLighthouseContact(body, m_tunnel);
        return HttpReply{200, body.dump()};
    });
    answerOnWorker("GET", "/version", [this](const HttpRequest&) {
        const Json body{{"message", std::to_string(serviceVersion)}, {"instance", m_instance}};
        return HttpReply{200, body.dump()};
    });
    answerOnWorker("GET", "/diagnostics", [this](const HttpRequest&) {
        // As text, like the tunnel table: the app keeps it as it came.
        const Json data = diagnosticsView(m_tunnel, m_store, m_store.paths()).dump();
        return jsonReply(200, "ok", &data);
    });
    answerOnWorker("GET", "/logs", [this](const HttpRequest& request) {
        // The cursor parser gives either refusal text, which becomes a 400 with that reason, or an
        // optional sequence number.
        const auto cursor = parseLogCursor(request.query);
        if (const auto* refusal = std::get_if<std::string>(&cursor)) {
            return jsonReply(400, *refusal);
        }
        const auto after = std::get<std::optional<std::uint64_t>>(cursor);
        return bodyReply(logSliceBody("ok", m_log.after(after, request.queryValue("log"))));
    });
    // This route uses answerLater rather than answerOnWorker, because a worker thread must not be
    // tied up until something is new. The job only starts the watch, and the reply goes out later
    // from the watch's callback.
    answerLater("GET", "/events", [this](HttpRequest request, Responder responder) {
        auto query = parseEventQuery(request.query);
        if (const auto* refusal = std::get_if<std::string>(&query)) {
            responder.send(jsonReply(400, *refusal));
            return;
        }
        // Reading the status and the log may wait on their locks: not on the
        // server's thread. A request with nothing new is held by the watch.
        m_workers.post([this, query = std::get<EventQuery>(std::move(query)), responder] {
            // The responder is copied into the callback, so the reply can be sent after this job
            // has returned.
            m_events.watch(query, [this, responder](Json body) {
                // The tunnel logs each change of contact, which ends the wait.
                addLighthouseContact(body, m_tunnel);
                responder.send(bodyReply(body));
            });
        });
    });
    answerOnWorker("GET", "/tunnels", [this](const HttpRequest&) {
        // A failure to read the table is answered with 503 rather than the 500 that answerOnWorker
        // gives for other exceptions.
        try {
            const Json data = m_tunnel.tunnelTable();
            return jsonReply(200, "ok", &data);
        } catch (const std::exception& e) {
            return jsonReply(503, std::string("Tunnel table unavailable: ") + e.what());
        }
    });
    answerOnWorker("POST", "/start", [this](const HttpRequest& request) {
        auto body = bodyObject(request);
        if (auto* refusal = std::get_if<HttpReply>(&body)) {
            return *refusal;
        }
        const Json& object = std::get<Json>(body);
        const auto config = object.find("config");
        // "config" must be a string that holds JSON text. {"config": "{...}"} is accepted, while
        // {"config": {...}} is refused here.
        if (config == object.end() || !config->is_string()) {
            return jsonReply(400, "\"config\" must hold the configuration document as JSON text");
        }
        return outcomeReply(m_tunnel.start(config->get<std::string>()));
    });
    answerOnWorker("POST", "/stop", [this](const HttpRequest&) {
        // The stop is not checked; the reply is always 200.
        m_tunnel.stop();
        return jsonReply(200, "VPN stopped");
    });
    answerOnWorker("GET", "/config", [this](const HttpRequest& request) {
        const std::string setting = request.queryValue("setting");
        // auto-connect is the only setting known. A missing query value reads as empty and is
        // named as unknown.
        if (setting != "auto-connect") {
            return jsonReply(400, "Unknown setting: " + setting);
        }
        return jsonReply(200, std::string("auto-connect=") + (m_store.autoConnect() ? "true" : "false"));
    });
    answerOnWorker("POST", "/config", [this](const HttpRequest& request) {
        auto body = bodyObject(request);
        if (auto* refusal = std::get_if<HttpReply>(&body)) {
            return *refusal;
        }
        const std::string setting = textMember(std::get<Json>(body), "setting");
        const std::string value = textMember(std::get<Json>(body), "value");
        if (setting != "auto-connect") {
            return jsonReply(400, "Unknown setting: " + setting);
        }
        // The value must be exactly the string "true" or "false". Because textMember reads a JSON
        // boolean as empty, a boolean is refused too.
        if (value != "true" && value != "false") {
            return jsonReply(400, "auto-connect takes \"true\" or \"false\"");
        }
        m_store.setAutoConnect(value == "true");
        m_log.info("Auto-connect " + std::string(value == "true" ? "enabled" : "disabled"));
        return jsonReply(200, "auto-connect=" + value);
    });
    answerOnWorker("POST", "/update", [this](const HttpRequest& request) {
        auto body = bodyObject(request);
        if (auto* refusal = std::get_if<HttpReply>(&body)) {
            return *refusal;
        }
        const std::string path = textMember(std::get<Json>(body), "path");
        // With no replaceBinary hook, the same 400 comes back as for a missing path.
        if (path.empty() || !m_hooks.replaceBinary) {
            return jsonReply(400, "\"path\" must name the replacement binary");
        }
        return outcomeReply(m_hooks.replaceBinary(path));
    });
}

void ControlApi::answerLater(const std::string& method, const std::string& path, Handler handler)
{
    // The key is the method and path pair. Registering the same pair again replaces the earlier
    // handler.
    m_routes[{method, path}] = std::move(handler);
}

void ControlApi::answerOnWorker(const std::string& method, const std::string& path, BlockingHandler handler)
{
    // The server thread only posts a job. The worker runs the blocking handler, and any exception
    // is logged and answered with 500, so each request still gets a reply.
    answerLater(method, path, [this, handler = std::move(handler)](HttpRequest request, Responder responder) {
        m_workers.post([this, handler, request = std::move(request), responder] {
            try {
                responder.send(handler(request));
            } catch (const std::exception& e) {
                m_log.error("Request failed", {{"error", e.what()}});
                responder.send(jsonReply(500, e.what()));
            }
        });
    });
}

std::optional<HttpReply> ControlApi::screen(const HttpRequest& head) const
{
    // The origin and secret checks run before the route lookup. A request without the right secret
    // therefore gets the checks' refusal, even for a path that does not exist.
    RequestOrigin origin;
    origin.host = head.header("host");
    origin.hasOriginHeader = head.header("origin").has_value();
    origin.secret = head.header("x-secret");
    if (const auto refusal = refuseRequest(origin, m_store.secret())) {
        return jsonReply(refusal->status, refusal->message);
    }
    // A path that is not routed is refused as soon as its headers are in, before its body is read.
    if (m_routes.count({head.method, head.path}) == 0) {
        return jsonReply(404, "Not found: " + head.path);
    }
    return std::nullopt;
}

void ControlApi::handle(HttpRequest request, Responder responder)
{
    // The route is looked up again because handle receives the whole request. A missing route gets
    // the same 404 as in screen.
    const auto route = m_routes.find({request.method, request.path});
    if (route == m_routes.end()) {
        responder.send(jsonReply(404, "Not found: " + request.path));
        return;
    }
    // Only exceptions thrown on the server thread are caught here. Those from worker jobs are
    // caught inside answerOnWorker.
    try {
        route->second(std::move(request), responder);
    } catch (const std::exception& e) {
        m_log.error("Request failed", {{"error", e.what()}});
        responder.send(jsonReply(500, e.what()));
    }
}

} // namespace halvex::tessarine
