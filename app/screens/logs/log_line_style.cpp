#include "screens/logs/log_line_style.h"

#include <QRegularExpression>

namespace halvex {

LogLevelFields logLevelFields(QStringView line)
{
    LogLevelFields fields = 0;
    // Most lines carry at most one level field: look for the common prefix
    // once and test what follows each occurrence.
    constexpr QStringView prefix = u"level=";
    for (qsizetype at = line.indexOf(prefix, 0, Qt::CaseInsensitive); at >= 0;
         at = line.indexOf(prefix, at + 1, Qt::CaseInsensitive)) {
        const QStringView rest = line.mid(at + prefix.size());
        if (rest.startsWith(u"debug", Qt::CaseInsensitive)) {
            fields |= static_cast<LogLevelFields>(LogLevelField::debug);
        } else if (rest.startsWith(u"info", Qt::CaseInsensitive)) {
            fields |= static_cast<LogLevelFields>(LogLevelField::info);
        } else if (rest.startsWith(u"warn", Qt::CaseInsensitive)) {
            fields |= static_cast<LogLevelFields>(LogLevelField::warn);
        } else if (rest.startsWith(u"error", Qt::CaseInsensitive)) {
            fields |= static_cast<LogLevelFields>(LogLevelField::error);
        }
    }
    return fields;
}

namespace LogLineStyle {

QColor lineColour(LogLevelFields fields)
{
    if (hasField(fields, LogLevelField::error)) {
        return QColor::fromRgba(errorColour);
    }
    if (hasField(fields, LogLevelField::warn)) {
        return QColor::fromRgba(warnColour);
    }
    if (hasField(fields, LogLevelField::debug)) {
        return QColor::fromRgba(debugColour);
    }
    if (hasField(fields, LogLevelField::info)) {
        return QColor::fromRgba(infoColour);
    }
    return QColor::fromRgba(plainColour);
}

QList<Run> runs(const QString& line)
{
    static const QRegularExpression keyPattern(QStringLiteral("(\\w+)="));
    QList<Run> result;
    qsizetype plainStart = 0;
    for (auto it = keyPattern.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > plainStart) {
            result.append({plainStart, match.capturedStart() - plainStart, false});
        }
        result.append({match.capturedStart(), match.capturedLength(), true});
        plainStart = match.capturedEnd();
    }
    if (plainStart < line.size()) {
        result.append({plainStart, line.size() - plainStart, false});
    }
    return result;
}

} // namespace LogLineStyle

} // namespace halvex
