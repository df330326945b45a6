/*
 * Picks a line's colour from its level fields and cuts a line into key and plain runs for drawing.
 */
#include "screens/logs/log_line_style.h"

#include <QRegularExpression>

namespace halvex {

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
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression keyPattern(QStringLiteral("(\\w+)="));
    QList<Run> result;
    qsizetype plainStart = 0;
    for (auto it = keyPattern.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The gaps between keys become plain runs. Example: "a=1 b=2" gives key (0,2), plain
        // (2,2), key (4,2), plain (6,1); an empty line gives no runs.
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
