#pragma once

#include "logs/combined_log.h"
#include "logs/log_text.h"
#include "logs/service_log.h"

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
// The service log can hold a very large number of lines while the merged list
// is asked for on every redraw. So a service line's timestamp is read once,
// when it arrives, and the merged list is kept until one of the logs or the
// date changes; merging again is one pass over the lines' order.
class LogMerge final
{
public:
    // The service log changed as `change` says (the first time, or after a
    // replacement, every line is read).
    void serviceChanged(const ServiceLog& log, const ServiceLog::Change& change);
    // Takes these lines as the whole service log (tests and benchmarks).
    void setServiceLines(const QStringList& lines);

    void appendAppLine(const QString& line);
    void dropOldestAppLine();
    void clearAppLines();

    // `today` dates the app lines, whose prefix carries only the time of day.
    CombinedLog combined(const QDate& today) const;

private:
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
    void readServiceStamps(qsizetype from);
    void serviceLinesChanged();
    // The service lines in merge order, with each line's timestamp carried over.
    void orderServiceLines() const;

    LogText m_service;
    qint64 m_serviceFirstId = 0;
    // Each held service line's own timestamp, or noStamp; the ones of lines
    // dropped at the front stay until there are many.
    std::vector<qint64> m_serviceStamps;
    std::size_t m_serviceStampsFirst = 0;

    LogText m_app;
    qint64 m_appFirstId = 0;
    QList<AppEntry> m_appEntries;

    struct ServiceOrder
    {
        std::vector<qint64> msecs;
        std::vector<quint32> order;
    };
    mutable std::optional<ServiceOrder> m_serviceOrder;
    mutable std::optional<std::pair<QDate, CombinedLog>> m_cache;
};

} // namespace halvex
