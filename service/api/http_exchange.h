// One request to the control interface and the way its reply goes back.

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex::tessarine {

struct HttpRequest
{
    std::string method; // as sent: "GET", "POST"
    std::string target; // path and query, as sent
    std::string path;   // without the query
    // The query's parameters, decoded; the first of a repeated name.
    std::map<std::string, std::string> query;
    // Header names in lower case; the first of a repeated name.
    std::map<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
    // The parameter's value, empty when absent.
    std::string queryValue(const std::string& name) const;
};

struct HttpReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// Splits a request target into its path and decoded query parameters.
void splitTarget(std::string_view target, std::string& path, std::map<std::string, std::string>& query);

// The reply to one request. It may be sent from any thread and at any time
// later (a long poll answers when something happens, holding no thread
// meanwhile); only the first reply counts. Copies share the request: when
// the last one goes without a reply, the caller gets a 500 instead of a
// connection left hanging.
class Responder final
{
public:
    using Sink = std::function<void(HttpReply)>;

    explicit Responder(Sink sink);

    void send(HttpReply reply) const;
    bool answered() const;

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

} // namespace halvex::tessarine
