#include "logs/log_timestamps.h"

namespace halvex::LogTimestamps {

namespace {

constexpr QStringView timeFieldStart = u"time=\"";

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int twoDigits(QStringView text, qsizetype at)
{
    return (text[at].unicode() - u'0') * 10 + (text[at + 1].unicode() - u'0');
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
        return stamped->toLocalTime();
    }
    if (const std::optional<QTime> time = appPrefixTime(line)) {
        return QDateTime(today, *time);
    }
    return std::nullopt;
}

} // namespace halvex::LogTimestamps
