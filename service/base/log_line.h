#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex::tessarine {

enum class LogLevel
{
    debug,
    info,
    warn,
    error
};

using LogFields = std::vector<std::pair<std::string, std::string>>;

// One line in nebula's own text format, so the app reads the service's lines
// and nebula's alike: time="2026-01-02T03:04:05.123456Z" level=info msg="..."
// followed by key=value fields. Values are quoted when they hold anything
// beyond plain word characters; line breaks never reach the line.
std::string formatLogLine(std::chrono::system_clock::time_point when,
                          LogLevel level,
                          std::string_view message,
                          const LogFields& fields = {});

std::string_view levelName(LogLevel level);

// The value of a key=value field of a log line (unquoted), or empty.
std::string logFieldValue(std::string_view line, std::string_view key);

} // namespace halvex::tessarine
