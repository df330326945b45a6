#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QStringView>
#include <QTime>

#include <optional>

namespace halvex {

// Reading the time of a log line. Service lines carry a time="..." field in
// ISO 8601; the app's own lines begin with "[HH:MM:SS]" and carry no date.
namespace LogTimestamps {

// The value of the first time="..." field that has at least one character.
std::optional<QStringView> timeFieldValue(QStringView line);

// Timestamp of a service line, in the zone it was written in; none when the
// line has no time field or its value is not a date and time.
std::optional<QDateTime> lineTimestamp(QStringView line);

// The same in milliseconds since the epoch, for a line in UTF-8. The common
// forms (a date and time in UTC or with an offset) are read here directly,
// everything else as lineTimestamp reads it.
std::optional<qint64> lineMSecs(QByteArrayView utf8Line);

// Time of day of an app line's "[HH:MM:SS]" prefix.
std::optional<QTime> appPrefixTime(QStringView line);

// Timestamp of a line of either log for the merge: a time field wins (and a
// field that does not parse gives none); otherwise an app prefix is dated
// `today` in local time.
std::optional<QDateTime> parseLogTimestamp(QStringView line, const QDate& today);

} // namespace LogTimestamps
} // namespace halvex
