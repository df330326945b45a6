/*
 * Decides for each line whether it meets a minimum level and holds the search text, both without
 * regard to case. Level names map to and from LogLevel through the display labels.
 */
#include "logs/log_filter.h"

namespace halvex {

namespace {

bool has(QStringView line, QStringView text)
{
    return line.contains(text, Qt::CaseInsensitive);
}

} // namespace

std::optional<LogLevel> LogFilter::levelFromName(QStringView name)
{
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        // Labels match in any case, so "warn" and "WARN" both give LogLevel::warn; any other name
        // gives nullopt.
        if (name.compare(label(level), Qt::CaseInsensitive) == 0) {
            return level;
        }
    }
    return std::nullopt;
}

QString LogFilter::label(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("Debug");
    case LogLevel::info:
        return QStringLiteral("Info");
    case LogLevel::warn:
        return QStringLiteral("Warn");
    case LogLevel::error:
        return QStringLiteral("Error");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

bool LogFilter::passes(QStringView line) const
{
    bool levelPasses = true;
    switch (m_level) {
    case LogLevel::debug:
        break;
    case LogLevel::info:
        // At info, a line needs an info, warn or error field and no debug field, so a line quoting
        // both level=debug and level=error is hidden.
        levelPasses = (has(line, u"level=info") || has(line, u"level=warn") || has(line, u"level=error")) &&
                      !has(line, u"level=debug");
        break;
    case LogLevel::warn:
        levelPasses = has(line, u"level=warn") || has(line, u"level=error");
        break;
    case LogLevel::error:
        levelPasses = has(line, u"level=error");
        break;
    }
    // An empty search text passes every line.
    return levelPasses && (m_search.isEmpty() || line.contains(m_search, Qt::CaseInsensitive));
}

QStringList LogFilter::apply(const QStringList& lines) const
{
    QStringList shown;
    for (const QString& line : lines) {
        if (passes(line)) {
            shown.append(line);
        }
    }
    return shown;
}

} // namespace halvex
