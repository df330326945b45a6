// The service's own client of a running service, for install and update.

#include "api/control_client.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace halvex::tessarine {

namespace {

std::optional<ControlClient::Reply> toReply(const httplib::Result& result)
{
    if (!result) {
        return std::nullopt;
    }
    const auto body = nlohmann::json::parse(result->body, nullptr, false);
    if (!body.is_object()) {
        return std::nullopt;
    }
    ControlClient::Reply reply;
    reply.status = result->status;
    if (const auto message = body.find("message"); message != body.end() && message->is_string()) {
        reply.message = message->get<std::string>();
    }
    if (const auto instance = body.find("instance"); instance != body.end() && instance->is_string()) {
        reply.instance = instance->get<std::string>();
    }
    return reply;
}

httplib::Client makeClient(std::uint16_t port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    return client;
}

} // namespace

ControlClient::ControlClient(std::uint16_t port, std::string secret)
    : m_port(port)
    , m_secret(std::move(secret))
{
}

std::optional<ControlClient::Reply> ControlClient::get(const std::string& path) const
{
    httplib::Client client = makeClient(m_port);
    return toReply(client.Get(path, httplib::Headers{{"x-secret", m_secret}}));
}

std::optional<ControlClient::Reply> ControlClient::post(const std::string& path, const std::string& jsonBody) const
{
    httplib::Client client = makeClient(m_port);
    return toReply(client.Post(path, httplib::Headers{{"x-secret", m_secret}}, jsonBody, "application/json"));
}

bool ControlClient::waitUntilPaired(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto reply = get("/status");
        if (reply && reply->status == 200) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace halvex::tessarine
