// The control interface's routes: each endpoint's checks, its work on the tunnel and its reply.

#include "api/control_api.h"

#include "api/diagnostics_view.h"
#include "api/request_guard.h"
#include "base/version.h"

#include <httplib.h>
#include <random>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

void reply(httplib::Response& response, int status, const std::string& message, const Json* data = nullptr)
{
    Json body{{"message", message}};
    if (data) {
        body["data"] = *data;
    }
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

std::string randomInstance()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> pick;
    return std::to_string(pick(device));
}

// The JSON object of a POST body; replies and gives none when it is not one.
std::optional<Json> bodyObject(const httplib::Request& request, httplib::Response& response)
{
    Json body;
    try {
        body = request.body.empty() ? Json::object() : Json::parse(request.body);
    } catch (const Json::exception&) {
        reply(response, 400, "The request body is not JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        reply(response, 400, "The request body is not a JSON object");
        return std::nullopt;
    }
    return body;
}

std::string textMember(const Json& body, const char* key)
{
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

ControlApi::ControlApi(StateStore& store, ServiceLog& log, Tunnel& tunnel, Hooks hooks)
    : m_store(store)
    , m_log(log)
    , m_tunnel(tunnel)
    , m_hooks(std::move(hooks))
    , m_instance(randomInstance())
    , m_server(std::make_unique<httplib::Server>())
{
    routes();
}

ControlApi::~ControlApi() = default;

std::uint16_t ControlApi::bind(std::uint16_t port)
{
    if (port == 0) {
        const int bound = m_server->bind_to_any_port("127.0.0.1");
        if (bound <= 0) {
            throw std::runtime_error("Cannot listen on 127.0.0.1");
        }
        return static_cast<std::uint16_t>(bound);
    }
    if (!m_server->bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(port) +
                                 " (is another Tessarine service running?)");
    }
    return port;
}

void ControlApi::serve()
{
    m_server->listen_after_bind();
}

void ControlApi::stop()
{
    m_server->stop();
}

void ControlApi::routes()
{
    httplib::Server& server = *m_server;
    server.new_task_queue = [] {
        return new httplib::ThreadPool(4);
    };
    server.set_payload_max_length(maxBodyBytes);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);

    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        RequestOrigin origin;
        if (request.has_header("Host")) {
            origin.host = request.get_header_value("Host");
        }
        origin.hasOriginHeader = request.has_header("Origin");
        if (request.has_header("x-secret")) {
            origin.secret = request.get_header_value("x-secret");
        }
        if (const auto refusal = refuseRequest(origin, m_store.secret())) {
            reply(response, refusal->status, refusal->message);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) {
            return;
        }
        switch (response.status) {
        case 404:
            reply(response, 404, "Not found: " + request.path);
            break;
        case 413:
            reply(response, 413, "The request body is larger than 4 MiB");
            break;
        default:
            reply(response, response.status, "Request failed with HTTP status " + std::to_string(response.status));
        }
    });
    server.set_exception_handler([this](const httplib::Request&, httplib::Response& response, std::exception_ptr e) {
        std::string what = "unknown failure";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        m_log.error("Request failed", {{"error", what}});
        reply(response, 500, what);
    });

    server.Get("/status", [this](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, std::string(statusWord(m_tunnel.status())));
        // While connected: whether a lighthouse answered lately.
        if (const std::optional<bool> contact = m_tunnel.lighthouseContact()) {
            Json body = Json::parse(response.body);
            body["lighthouseContact"] = *contact;
            response.set_content(body.dump(), "application/json");
        }
    });
    server.Get("/diagnostics", [this](const httplib::Request&, httplib::Response& response) {
        const Json data = diagnosticsView(m_tunnel, m_store, m_store.paths()).dump();
        reply(response, 200, "ok", &data);
    });
    server.Get("/version", [this](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, std::to_string(serviceVersion));
        Json body = Json::parse(response.body);
        body["instance"] = m_instance;
        response.set_content(body.dump(), "application/json");
    });
    server.Get("/logs", [this](const httplib::Request&, httplib::Response& response) {
        const Json data = m_log.text();
        reply(response, 200, "ok", &data);
    });
    server.Get("/tunnels", [this](const httplib::Request&, httplib::Response& response) {
        try {
            const Json data = m_tunnel.tunnelTable();
            reply(response, 200, "ok", &data);
        } catch (const std::exception& e) {
            reply(response, 503, std::string("Tunnel table unavailable: ") + e.what());
        }
    });
    server.Post("/start", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = bodyObject(request, response);
        if (!body) {
            return;
        }
        const auto config = body->find("config");
        if (config == body->end() || !config->is_string()) {
            reply(response, 400, "\"config\" must hold the configuration document as JSON text");
            return;
        }
        const StartOutcome outcome = m_tunnel.start(config->get<std::string>());
        reply(response, outcome.httpStatus, outcome.message);
    });
    server.Post("/stop", [this](const httplib::Request&, httplib::Response& response) {
        m_tunnel.stop();
        reply(response, 200, "VPN stopped");
    });
    server.Get("/config", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string setting = request.get_param_value("setting");
        if (setting != "auto-connect") {
            reply(response, 400, "Unknown setting: " + setting);
            return;
        }
        reply(response, 200, std::string("auto-connect=") + (m_store.autoConnect() ? "true" : "false"));
    });
    server.Post("/config", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = bodyObject(request, response);
        if (!body) {
            return;
        }
        const std::string setting = textMember(*body, "setting");
        const std::string value = textMember(*body, "value");
        if (setting != "auto-connect") {
            reply(response, 400, "Unknown setting: " + setting);
            return;
        }
        if (value != "true" && value != "false") {
            reply(response, 400, "auto-connect takes \"true\" or \"false\"");
            return;
        }
        m_store.setAutoConnect(value == "true");
        m_log.info("Auto-connect " + std::string(value == "true" ? "enabled" : "disabled"));
        reply(response, 200, "auto-connect=" + value);
    });
    server.Post("/update", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = bodyObject(request, response);
        if (!body) {
            return;
        }
        const std::string path = textMember(*body, "path");
        if (path.empty() || !m_hooks.replaceBinary) {
            reply(response, 400, "\"path\" must name the replacement binary");
            return;
        }
        const StartOutcome outcome = m_hooks.replaceBinary(path);
        reply(response, outcome.httpStatus, outcome.message);
    });
}

} // namespace halvex::tessarine
