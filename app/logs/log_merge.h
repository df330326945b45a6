#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace halvex {

// Merges the service log and the app log into one list in time order.
//
// Each line takes its own timestamp or, failing that, the one of the line
// before it in the same log (the start of the epoch for a first line). Lines
// are ordered by timestamp; at equal times service lines come first and each
// log keeps its own order.
//
// The service log can hold a very large number of lines and is re-read every
// few seconds, while the merged list is asked for on every redraw. So the
// service lines' timestamps are read once, when they arrive, and only the
// lines after the first changed one are read again; the merged list itself is
// kept until one of the logs or the date changes.
class LogMerge final
{
public:
    // The service lines were replaced; the first `unchangedPrefix` of them are
    // the same as before.
    void setServiceLines(const QStringList& lines, qsizetype unchangedPrefix = 0);
    void appendAppLine(const QString& line);
    void dropOldestAppLine();
    void clearAppLines();

    // `today` dates the app lines, whose prefix carries only the time of day.
    QStringList combined(const QDate& today) const;

private:
    // A service line's timestamp in milliseconds since the epoch, carried over
    // from the line before when it has none.
    struct ServiceEntry
    {
        qint64 msecs;
    };
    // An app line is dated only when merging: a time field gives a fixed
    // point, a "[HH:MM:SS]" prefix a time of day, and otherwise it carries over.
    struct AppEntry
    {
        enum class Kind
        {
            Absolute,
            TimeOfDay,
            None
        };
        Kind kind = Kind::None;
        qint64 value = 0;
    };

    static AppEntry readAppEntry(const QString& line);
    void invalidate() { m_cache.reset(); }
    std::vector<qsizetype> serviceOrder() const;

    QStringList m_serviceLines;
    std::vector<qint64> m_serviceMsecs;
    // First position whose timestamp is earlier than its predecessor's; -1
    // while the service log is in time order, which is the usual case.
    qsizetype m_serviceFirstDescent = -1;

    QStringList m_appLines;
    QList<AppEntry> m_appEntries;

    struct Cache
    {
        QDate today;
        QStringList lines;
    };
    mutable std::optional<Cache> m_cache;
    mutable std::optional<std::vector<qsizetype>> m_serviceOrder;
};

} // namespace halvex
