#pragma once

#include "logs/log_level_fields.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

namespace halvex {

// How a line of the log view is coloured and highlighted.
namespace LogLineStyle {

inline constexpr QRgb errorColour = 0xFFFF5757;
inline constexpr QRgb warnColour = 0xFFFFB74D;
inline constexpr QRgb debugColour = 0xFFBA68C8;
inline constexpr QRgb infoColour = 0xFFFFFFFF;
inline constexpr QRgb plainColour = 0xB3FFFFFF;
inline constexpr QRgb keyColour = 0xFF64B5F6;

// The first of error, warn, debug, info that the line carries decides; a line
// without a level field is white at 70 %.
QColor lineColour(LogLevelFields fields);

// A stretch of a line drawn in one style: a key with its "=", or plain text.
struct Run
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool key = false;

    friend bool operator==(const Run&, const Run&) = default;
};

// The line cut into plain and key runs, left to right, covering it whole. Keys
// are the matches of (\w+)= without overlap.
QList<Run> runs(const QString& line);

// Drawn before every line, in the line's colour.
inline constexpr QStringView bullet = u"\u25CF ";

} // namespace LogLineStyle

} // namespace halvex
