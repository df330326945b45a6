#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <cstdint>

namespace halvex {

// The level fields a log line carries, looked up once per line. A line can
// carry several (a service line quoting another one).
enum class LogLevelField : std::uint8_t
{
    debug = 1 << 0,
    info = 1 << 1,
    warn = 1 << 2,
    error = 1 << 3,
};

using LogLevelFields = std::uint8_t;

inline constexpr LogLevelFields allLogLevelFields = 0x0F;

// "level=debug" … "level=error" anywhere in the line, in any letter case.
LogLevelFields logLevelFields(QStringView line);
// The same for a line in UTF-8. No other character folds to a letter of
// these texts, so comparing bytes without regard to ASCII case gives the
// answer the text form gives.
LogLevelFields logLevelFields(QByteArrayView utf8Line);

inline bool hasField(LogLevelFields fields, LogLevelField field)
{
    return (fields & static_cast<LogLevelFields>(field)) != 0;
}

} // namespace halvex
