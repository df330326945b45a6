// Beast's HTTP request parser held to the control interface's limits.

#pragma once

#include "api/http_exchange.h"

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>

namespace halvex::tessarine {

// Parses one request into an HttpRequest. Beast's own header limit only
// bounds the line being read (the fields before it are taken as they come),
// so the whole header block and the number of fields are counted here, as
// they arrive; the body, chunked or not, is capped as well.
class LimitedRequestParser final : public boost::beast::http::basic_parser<true>
{
public:
    struct Limits
    {
        std::size_t maxRequestLineBytes = 0;
        std::size_t maxHeaderBytes = 0;
        std::size_t maxHeaderCount = 0;
        std::size_t maxBodyBytes = 0;
    };

    // Which limit a header_limit error stands for.
    enum class Breach
    {
        none,
        requestLine,
        headerBytes,
        headerCount,
    };

    explicit LimitedRequestParser(const Limits& limits);

    HttpRequest& request() { return m_request; }
    Breach breach() const { return m_breach; }
    bool requestLineSeen() const { return m_requestLineSeen; }

private:
    using StringView = boost::beast::string_view;
    using ErrorCode = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb method,
                         StringView methodText,
                         StringView target,
                         int version,
                         ErrorCode& error) override;
    void on_response_impl(int status, StringView reason, int version, ErrorCode& error) override;
    void
    on_field_impl(boost::beast::http::field name, StringView nameText, StringView value, ErrorCode& error) override;
    void on_header_impl(ErrorCode& error) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, ErrorCode& error) override;
    std::size_t on_body_impl(StringView body, ErrorCode& error) override;
    void on_chunk_header_impl(std::uint64_t size, StringView extensions, ErrorCode& error) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, StringView body, ErrorCode& error) override;
    void on_finish_impl(ErrorCode& error) override;

    std::size_t takeBody(StringView body, ErrorCode& error);

    Limits m_limits;
    HttpRequest m_request;
    Breach m_breach = Breach::none;
    bool m_requestLineSeen = false;
    std::size_t m_headerBytes = 0;
    std::size_t m_headerCount = 0;
};

} // namespace halvex::tessarine
