#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace halvex {

// Levels of the log view, lowest first.
enum class LogLevel
{
    debug,
    info,
    warn,
    error
};

// Which lines of the combined log a reader wants: a minimum level and a
// plain search text, both compared without regard to letter case. Lines
// without a level field (the app's own) show only at debug.
class LogFilter final
{
public:
    LogFilter() = default;
    LogFilter(LogLevel level, QString search)
        : m_level(level)
        , m_search(std::move(search))
    {
    }

    static std::optional<LogLevel> levelFromName(QStringView name);
    static QString label(LogLevel level);

    bool passes(QStringView line) const;
    QStringList apply(const QStringList& lines) const;

    LogLevel level() const { return m_level; }
    const QString& search() const { return m_search; }

private:
    LogLevel m_level = LogLevel::info;
    QString m_search;
};

} // namespace halvex
