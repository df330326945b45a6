// Beast's HTTP request parser held to the control interface's limits.

#include "api/limited_request_parser.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>

namespace halvex::tessarine {

namespace http = boost::beast::http;

namespace {

std::string text(boost::beast::string_view view)
{
    return {view.data(), view.size()};
}

std::string lowerCase(boost::beast::string_view view)
{
    std::string lower = text(view);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

} // namespace

LimitedRequestParser::LimitedRequestParser(const Limits& limits)
    : m_limits(limits)
{
    // Beast's own header and body limits are set here too; the counts kept in the callbacks below
    // add the checks that these leave out.
    header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    body_limit(limits.maxBodyBytes);
}

void LimitedRequestParser::on_request_impl(http::verb, StringView methodText, StringView target, int, ErrorCode& error)
{
    m_requestLineSeen = true;
    // The flag is set before the check, so a request refused for its line still shows that a line
    // arrived. Only the target's length is held to maxRequestLineBytes, and a breach is reported
    // as header_limit with Breach::requestLine so that breach() can tell it apart from the header
    // limits.
    if (target.size() > m_limits.maxRequestLineBytes) {
        m_breach = Breach::requestLine;
        error = http::error::header_limit;
        return;
    }
    m_request.method = text(methodText);
    m_request.target = text(target);
    splitTarget(m_request.target, m_request.path, m_request.query);
    // The header tally starts with the request line, counted as method plus target plus a fixed
    // 12, so "GET /status" counts 3 + 7 + 12 = 22 bytes before any field.
    m_headerBytes = methodText.size() + target.size() + 12;
}

void LimitedRequestParser::on_response_impl(int, StringView, int, ErrorCode& error)
{
    error = http::error::bad_method;
}

void LimitedRequestParser::on_field_impl(http::field, StringView nameText, StringView value, ErrorCode& error)
{
    // Each field adds its name, its value and a fixed 4 to the tally. The count is checked first,
    // so a field that breaks both limits is reported as headerCount.
    m_headerBytes += nameText.size() + value.size() + 4;
    if (++m_headerCount > m_limits.maxHeaderCount) {
        m_breach = Breach::headerCount;
        error = http::error::header_limit;
        return;
    }
    if (m_headerBytes > m_limits.maxHeaderBytes) {
        m_breach = Breach::headerBytes;
        error = http::error::header_limit;
        return;
    }
    // Names are stored with ASCII letters lower-cased, so lookups need not care how the client
    // spelled them.
    m_request.headers.emplace(lowerCase(nameText), text(value));
}

void LimitedRequestParser::on_header_impl(ErrorCode&) {}

void LimitedRequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, ErrorCode& error)
{
    // A declared Content-Length over the limit is refused before any body byte is read, and only a
    // length within the limit is reserved, so the reservation never exceeds maxBodyBytes.
    if (contentLength && *contentLength > m_limits.maxBodyBytes) {
        error = http::error::body_limit;
        return;
    }
    if (contentLength) {
        m_request.body.reserve(static_cast<std::size_t>(*contentLength));
    }
}

std::size_t LimitedRequestParser::on_body_impl(StringView body, ErrorCode& error)
{
    return takeBody(body, error);
}

void LimitedRequestParser::on_chunk_header_impl(std::uint64_t, StringView, ErrorCode&) {}

std::size_t LimitedRequestParser::on_chunk_body_impl(std::uint64_t, StringView body, ErrorCode& error)
{
    return takeBody(body, error);
}

void LimitedRequestParser::on_finish_impl(ErrorCode&) {}

std::size_t LimitedRequestParser::takeBody(StringView body, ErrorCode& error)
{
    // Beast holds chunked bodies to the same limit; this holds whatever it does not.
    if (m_request.body.size() + body.size() > m_limits.maxBodyBytes) {
        // Returning 0 with the error set takes nothing of the piece. For example, with 4 MiB
        // allowed, 4 MiB less 10 bytes already held and a 20-byte piece arriving, the sum is 10
        // over and the piece is refused whole.
        error = http::error::body_limit;
        return 0;
    }
    m_request.body.append(body.data(), body.size());
    return body.size();
}

} // namespace halvex::tessarine
