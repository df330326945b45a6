/*
 * Reads timestamps from log lines. For service lines, the value of the time="..." field is found
 * and parsed by Qt as ISO 8601 with milliseconds. lineMSecs first tries quickMSecs, which computes
 * epoch milliseconds straight from the bytes for the UTC and fixed-offset forms, and falls back to
 * Qt for anything else. App lines are read from a fixed-width [HH:MM:SS] prefix, and
 * parseLogTimestamp combines both readings, preferring the time field.
 */
#include "logs/log_timestamps.h"

namespace halvex::LogTimestamps {

namespace {

constexpr QStringView timeFieldStart = u"time=\"";

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Callers check that both characters are digits before calling.
int twoDigits(QStringView text, qsizetype at)
{
    return (text[at].unicode() - u'0') * 10 + (text[at + 1].unicode() - u'0');
}

// Where the time field's value lies in a UTF-8 line; the same search as
// timeFieldValue.
std::optional<QByteArrayView> timeFieldValue(QByteArrayView line)
{
    // Searches the bytes directly so a UTF-8 line need not be decoded into a QString.
    constexpr QByteArrayView start = "time=\"";
    qsizetype from = 0;
    while (true) {
        const qsizetype at = line.indexOf(start, from);
        if (at < 0) {
            return std::nullopt;
        }
        const qsizetype valueStart = at + start.size();
        const qsizetype valueEnd = line.indexOf('"', valueStart);
        if (valueEnd < 0) {
            return std::nullopt;
        }
        if (valueEnd > valueStart) {
            return line.sliced(valueStart, valueEnd - valueStart);
        }
        // Resuming one past the marker skips an empty time="" value and lets a later field still
        // match.
        from = at + 1;
    }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    // Rounds the era down rather than toward zero for years below 0.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<qint64>(era) * 146097 + dayOfEra - 719468;
}

bool digitsAt(QByteArrayView text, qsizetype at, qsizetype count)
{
    for (qsizetype i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int number(QByteArrayView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of up to nine digits, then "Z"
// or "+HH:MM"/"-HH:MM": what nebula and the service write. Anything else,
// including a time without a zone (which Qt reads as local time) and a
// fraction that rounds up to the next second, is left to Qt.
std::optional<qint64> quickMSecs(QByteArrayView value)
{
    // A size of at least 20 covers the 19 date and time characters plus at least one more, so
    // reading value[19] below stays in range.
    if (value.size() < 20 || !digitsAt(value, 0, 4) || value[4] != '-' || !digitsAt(value, 5, 2) || value[7] != '-' ||
        !digitsAt(value, 8, 2) || value[10] != 'T' || !digitsAt(value, 11, 2) || value[13] != ':' ||
        !digitsAt(value, 14, 2) || value[16] != ':' || !digitsAt(value, 17, 2)) {
        return std::nullopt;
    }
    const int year = number(value, 0, 4);
    const int month = number(value, 5, 2);
    const int day = number(value, 8, 2);
    const int hour = number(value, 11, 2);
    const int minute = number(value, 14, 2);
    const int second = number(value, 17, 2);
    // daysInMonth accounts for leap years, so 2023-02-29 is rejected here and passed to Qt.
    if (month < 1 || month > 12 || day < 1 || day > QDate(year, month, 1).daysInMonth() || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }

    qsizetype at = 19;
    int msecs = 0;
    if (value[at] == '.') {
        ++at;
        const qsizetype digits = [&] {
            qsizetype n = 0;
            while (at + n < value.size() && value[at + n] >= '0' && value[at + n] <= '9') {
                ++n;
            }
            return n;
        }();
        if (digits == 0 || digits > 9) {
            return std::nullopt;
        }
        // Qt rounds the fraction to the nearest millisecond.
        qint64 nanos = number(value, at, digits);
        for (qsizetype i = digits; i < 9; ++i) {
            nanos *= 10;
        }
        const qint64 rounded = (nanos + 500'000) / 1'000'000;
        if (rounded >= 1000) {
            return std::nullopt;
        }
        msecs = static_cast<int>(rounded);
        at += digits;
    }

    int offsetSeconds = 0;
    // The zone must end the value exactly; any trailing character passes the whole value to Qt.
    if (at + 1 == value.size() && value[at] == 'Z') {
        offsetSeconds = 0;
    } else if (at + 6 == value.size() && (value[at] == '+' || value[at] == '-') && digitsAt(value, at + 1, 2) &&
               value[at + 3] == ':' && digitsAt(value, at + 4, 2)) {
        const int offsetHours = number(value, at + 1, 2);
        const int offsetMinutes = number(value, at + 4, 2);
        if (offsetHours > 14 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // A plus offset means local time is ahead of UTC, so it is subtracted: 10:00+02:00 is
        // 08:00 UTC.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (value[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return seconds * 1000 + msecs;
}

} // namespace

std::optional<QStringView> timeFieldValue(QStringView line)
{
    // Same result as the first match of time="([^"]+)": an empty pair of
    // quotes is no match, and the search goes on after it.
    qsizetype from = 0;
    while (true) {
        const qsizetype start = line.indexOf(timeFieldStart, from);
        if (start < 0) {
            return std::nullopt;
        }
        const qsizetype valueStart = start + timeFieldStart.size();
        const qsizetype valueEnd = line.indexOf(u'"', valueStart);
        if (valueEnd < 0) {
            return std::nullopt;
        }
        if (valueEnd > valueStart) {
            return line.sliced(valueStart, valueEnd - valueStart);
        }
        // Resuming one past the marker skips an empty value and lets a later time field still
        // match.
        from = start + 1;
    }
}

std::optional<QDateTime> lineTimestamp(QStringView line)
{
    const std::optional<QStringView> value = timeFieldValue(line);
    if (!value) {
        return std::nullopt;
    }
    QDateTime parsed = QDateTime::fromString(value->toString(), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<qint64> lineMSecs(QByteArrayView utf8Line)
{
    const std::optional<QByteArrayView> value = timeFieldValue(utf8Line);
    if (!value) {
        return std::nullopt;
    }
    if (const std::optional<qint64> quick = quickMSecs(*value)) {
        return quick;
    }
    const QDateTime parsed = QDateTime::fromString(QString::fromUtf8(*value), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed.toMSecsSinceEpoch();
}

std::optional<QTime> appPrefixTime(QStringView line)
{
    // ^\[(\d{2}):(\d{2}):(\d{2})\]
    if (line.size() < 10 || line[0] != u'[' || line[3] != u':' || line[6] != u':' || line[9] != u']') {
        return std::nullopt;
    }
    for (qsizetype at : {1, 2, 4, 5, 7, 8}) {
        if (!isDigit(line[at])) {
            return std::nullopt;
        }
    }
    // QTime rejects an hour above 23 or a minute or second above 59, so "[25:00:00]" gives none.
    const QTime time(twoDigits(line, 1), twoDigits(line, 4), twoDigits(line, 7));
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

std::optional<QDateTime> parseLogTimestamp(QStringView line, const QDate& today)
{
    if (timeFieldValue(line)) {
        std::optional<QDateTime> stamped = lineTimestamp(line);
        if (!stamped) {
            return std::nullopt;
        }
        // Converted to local time to match app lines, which are built from today and the prefix
        // time in local time.
        return stamped->toLocalTime();
    }
    if (const std::optional<QTime> time = appPrefixTime(line)) {
        return QDateTime(today, *time);
    }
    return std::nullopt;
}

} // namespace halvex::LogTimestamps
