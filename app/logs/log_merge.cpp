/*
 * Builds CombinedLog snapshots from the service lines and the app lines. Service timestamps are
 * parsed once per line into m_serviceStamps. When a change only trims the front and appends, only
 * the new lines are parsed. The service order by time is kept until the service lines change. App
 * lines are dated afresh against the given day on each combined call, both sides are merged, and
 * the result is cached for that day until any log changes.
 */
#include "logs/log_merge.h"

#include "logs/log_timestamps.h"

#include <algorithm>
#include <limits>

namespace halvex {

namespace {

// Marks a line without a readable timestamp; ordering gives it the stamp of the last stamped line
// before it.
constexpr qint64 noStamp = std::numeric_limits<qint64>::min();

} // namespace

void LogMerge::serviceChanged(const ServiceLog& log, const ServiceLog::Change& change)
{
    if (!change.changed()) {
        return;
    }
    const qsizetype before = m_service.size();
    m_service = log.lines();
    m_serviceFirstId = log.firstPosition();
    // If the dropped and appended counts don't explain the new size, the stamps are read again
    // from scratch; for example, 10 lines with 2 dropped and 3 appended must give 11.
    if (change.replaced || before - change.dropped + change.appended != m_service.size()) {
        m_serviceStamps.clear();
        m_serviceStampsFirst = 0;
        readServiceStamps(0);
    } else {
        // Dropped lines are skipped by moving the start offset instead of erasing, which keeps
        // each trim cheap.
        m_serviceStampsFirst += static_cast<std::size_t>(change.dropped);
        // The dead prefix is erased only once it is more than half the vector and more than 4096
        // entries, so this copy happens rarely.
        if (m_serviceStampsFirst > m_serviceStamps.size() / 2 && m_serviceStampsFirst > 4096) {
            m_serviceStamps.erase(m_serviceStamps.begin(),
                                  m_serviceStamps.begin() + static_cast<std::ptrdiff_t>(m_serviceStampsFirst));
            m_serviceStampsFirst = 0;
        }
        // Only the new tail is parsed; for example, 11 lines with 3 appended are read from index
        // 8.
        readServiceStamps(m_service.size() - change.appended);
    }
    serviceLinesChanged();
}

void LogMerge::setServiceLines(const QStringList& lines)
{
    m_service = LogText::fromLines(lines);
    m_serviceFirstId = 0;
    m_serviceStamps.clear();
    m_serviceStampsFirst = 0;
    readServiceStamps(0);
    serviceLinesChanged();
}

void LogMerge::readServiceStamps(qsizetype from)
{
    m_serviceStamps.reserve(m_serviceStampsFirst + static_cast<std::size_t>(m_service.size()));
    for (qsizetype i = from; i < m_service.size(); ++i) {
        m_serviceStamps.push_back(LogTimestamps::lineMSecs(m_service.utf8(i)).value_or(noStamp));
    }
}

void LogMerge::serviceLinesChanged()
{
    m_serviceOrder.reset();
    m_cache.reset();
}

LogMerge::AppEntry LogMerge::readAppEntry(const QString& line)
{
    // A line with a time field is dated absolutely, or left undated when that field doesn't parse;
    // only lines without one fall back to the app's HH:mm:ss prefix.
    if (LogTimestamps::timeFieldValue(line)) {
        if (const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(line)) {
            return {AppEntry::Kind::Absolute, stamp->toMSecsSinceEpoch()};
        }
        return {};
    }
    if (const std::optional<QTime> time = LogTimestamps::appPrefixTime(line)) {
        return {AppEntry::Kind::TimeOfDay, time->msecsSinceStartOfDay()};
    }
    return {};
}

void LogMerge::appendAppLine(const QString& line)
{
    m_app.append(QStringView(line));
    m_appEntries.append(readAppEntry(line));
    m_cache.reset();
}

void LogMerge::dropOldestAppLine()
{
    if (m_app.isEmpty()) {
        return;
    }
    m_app.removeFirst(1);
    m_appEntries.removeFirst();
    // Ids advance with each dropped line, so each remaining line keeps its id across snapshots.
    ++m_appFirstId;
    m_cache.reset();
}

void LogMerge::clearAppLines()
{
    // Cleared lines use up their ids, so later lines take ids after them.
    m_appFirstId += m_app.size();
    m_app.clear();
    m_appEntries.clear();
    m_cache.reset();
}

void LogMerge::orderServiceLines() const
{
    ServiceOrder ordered;
    const std::size_t count = static_cast<std::size_t>(m_service.size());
    ordered.msecs.resize(count);
    ordered.order.resize(count);
    qint64 carried = 0;
    bool sorted = true;
    for (std::size_t i = 0; i < count; ++i) {
        const qint64 own = m_serviceStamps[m_serviceStampsFirst + i];
        if (own != noStamp) {
            // Unstamped lines take the previous stamp (0 before any) and stay beside their
            // neighbour; a sort is needed only when some stamp goes backwards.
            sorted = sorted && (i == 0 || own >= carried);
            carried = own;
        }
        ordered.msecs[i] = carried;
        ordered.order[i] = static_cast<quint32>(i);
    }
    if (!sorted) {
        // The stable sort keeps file order among lines with equal times.
        std::stable_sort(ordered.order.begin(), ordered.order.end(), [&ordered](quint32 a, quint32 b) {
            return ordered.msecs[a] < ordered.msecs[b];
        });
    }
    m_serviceOrder = std::move(ordered);
}

CombinedLog LogMerge::combined(const QDate& today) const
{
    // The cache is keyed on the day because time-of-day app lines are dated against it.
    if (m_cache && m_cache->first == today) {
        return m_cache->second;
    }
    if (!m_serviceOrder) {
        orderServiceLines();
    }
    const ServiceOrder& service = *m_serviceOrder;

    // App lines are few (the app log is capped): date them afresh each time.
    std::vector<qint64> appMsecs;
    appMsecs.reserve(static_cast<std::size_t>(m_appEntries.size()));
    qint64 carried = 0;
    for (const AppEntry& entry : m_appEntries) {
        switch (entry.kind) {
        case AppEntry::Kind::Absolute:
            carried = entry.value;
            break;
        case AppEntry::Kind::TimeOfDay:
            // An app stamp such as 09:15:00 becomes that time on `today` in local time.
            carried =
                QDateTime(today, QTime::fromMSecsSinceStartOfDay(static_cast<int>(entry.value))).toMSecsSinceEpoch();
            break;
        case AppEntry::Kind::None:
            break;
        }
        appMsecs.push_back(carried);
    }
    std::vector<quint32> appOrder(appMsecs.size());
    for (std::size_t i = 0; i < appOrder.size(); ++i) {
        appOrder[i] = static_cast<quint32>(i);
    }
    if (!std::is_sorted(appMsecs.begin(), appMsecs.end())) {
        std::stable_sort(
            appOrder.begin(), appOrder.end(), [&appMsecs](quint32 a, quint32 b) { return appMsecs[a] < appMsecs[b]; });
    }

    // Both sides are in (timestamp, order) order; service lines come before
    // app lines of the same timestamp because their order indexes are lower.
    std::vector<quint32> order;
    order.reserve(service.order.size() + appOrder.size());
    std::size_t s = 0;
    std::size_t a = 0;
    while (s < service.order.size() || a < appOrder.size()) {
        const bool takeService = a == appOrder.size() ||
                                 (s < service.order.size() && service.msecs[service.order[s]] <= appMsecs[appOrder[a]]);
        if (takeService) {
            order.push_back(service.order[s++]);
        } else {
            order.push_back(appOrder[a++] | CombinedLog::appLineBit);
        }
    }

    CombinedLog log(m_service, m_serviceFirstId, m_app, m_appFirstId, std::move(order));
    m_cache.emplace(today, log);
    return log;
}

} // namespace halvex
