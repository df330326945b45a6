#include "screens/logs/log_line_filter.h"

namespace halvex {

bool passesLogFilter(const LogFilter& filter, LogLevelFields fields, QStringView line)
{
    bool levelPasses = true;
    switch (filter.level()) {
    case LogLevel::debug:
        break;
    case LogLevel::info:
        levelPasses = (hasField(fields, LogLevelField::info) || hasField(fields, LogLevelField::warn) ||
                       hasField(fields, LogLevelField::error)) &&
                      !hasField(fields, LogLevelField::debug);
        break;
    case LogLevel::warn:
        levelPasses = hasField(fields, LogLevelField::warn) || hasField(fields, LogLevelField::error);
        break;
    case LogLevel::error:
        levelPasses = hasField(fields, LogLevelField::error);
        break;
    }
    return levelPasses && (filter.search().isEmpty() || line.contains(filter.search(), Qt::CaseInsensitive));
}

LogFilterResult
filterLogLines(const QStringList& lines, const std::vector<LogLevelFields>& knownFields, const LogFilter& filter)
{
    LogFilterResult result;
    const bool fieldsKnown = knownFields.size() == static_cast<std::size_t>(lines.size());
    if (fieldsKnown) {
        result.fields = knownFields;
    } else {
        result.fields.reserve(lines.size());
        for (const QString& line : lines) {
            result.fields.push_back(logLevelFields(line));
        }
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (passesLogFilter(filter, result.fields[i], lines.at(i))) {
            result.shown.push_back(i);
        }
    }
    return result;
}

QString logCountText(const LogFilter& filter, qsizetype shown, qsizetype total)
{
    if (!filter.search().isEmpty() || filter.level() != LogLevel::debug) {
        return QString::number(shown) + u" / " + QString::number(total) + u" lines";
    }
    return QString::number(total) + u" lines";
}

} // namespace halvex
