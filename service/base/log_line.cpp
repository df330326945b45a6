// Lines in nebula's text log format, written and read.

#include "base/log_line.h"

#include <ctime>

namespace halvex::tessarine {

namespace {

// Writes and reads lines in the key=value text format. formatLogLine emits time, level and msg,
// then the caller's fields in their given order, and passes each value through appendValue, which
// quotes and escapes it when needsQuotes finds a character outside the plain set. logFieldValue
// finds one field in such a line and undoes the quoting. Timestamps are UTC, with six fractional
// digits taken from the time point's microseconds.
bool needsQuotes(std::string_view value)
{
    // An empty value is quoted so the field reads key="" instead of a bare key= with nothing after
    // it.
    if (value.empty()) {
        return true;
    }
    for (const char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
        if (!plain) {
            return true;
        }
    }
    return false;
}

void appendValue(std::string& out, std::string_view value)
{
    if (!needsQuotes(value)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    // Quotes, backslashes and line breaks become two-character escapes and other control bytes
    // become a space, so a value never spans lines. The unsigned cast keeps bytes of 0x80 and
    // above from counting as control bytes.
    for (const char c : value) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out.push_back(' ');
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::string timestamp(std::chrono::system_clock::time_point when)
{
    // Only the fraction below one second is kept: 1.5 s after the epoch gives 500000, printed as
    // ".500000Z". A time before the epoch gives a negative remainder, which is printed as zero.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    // The length strftime returns builds the string, so the text is not read past what was
    // written.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micros < 0 ? 0 : micros));
    return std::string(text, length) + fraction;
}

} // namespace

// warn is written as "warning"; the final return covers values outside the enum.
std::string_view levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warn:
        return "warning";
    case LogLevel::error:
        return "error";
    }
    return "info";
}

std::string formatLogLine(std::chrono::system_clock::time_point when,
                          LogLevel level,
                          std::string_view message,
                          const LogFields& fields)
{
    // The time is always quoted because it holds colons.
    std::string line = "time=\"" + timestamp(when) + "\" level=";
    line.append(levelName(level));
    line.append(" msg=");
    appendValue(line, message);
    for (const auto& [key, value] : fields) {
        line.push_back(' ');
        line.append(key);
        line.push_back('=');
        appendValue(line, value);
    }
    return line;
}

// A match counts only at the start of the line or after a space and only when '=' follows, so key
// "level" skips "xlevel=". An absent field and an empty value both give an empty string.
std::string logFieldValue(std::string_view line, std::string_view key)
{
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t found = line.find(key, at);
        if (found == std::string_view::npos) {
            return {};
        }
        const std::size_t valueStart = found + key.size();
        const bool startsField = found == 0 || line[found - 1] == ' ';
        if (!startsField || valueStart >= line.size() || line[valueStart] != '=') {
            at = found + 1;
            continue;
        }
        std::size_t i = valueStart + 1;
        std::string value;
        // A quoted value runs to the next unescaped quote, a backslash takes the next character as
        // it is (except that n becomes a line feed), and an unquoted value runs to the next space.
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    value.push_back(line[i] == 'n' ? '\n' : line[i]);
                } else {
                    value.push_back(line[i]);
                }
            }
        } else {
            for (; i < line.size() && line[i] != ' '; ++i) {
                value.push_back(line[i]);
            }
        }
        return value;
    }
    return {};
}

} // namespace halvex::tessarine
