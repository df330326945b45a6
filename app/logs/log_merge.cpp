#include "logs/log_merge.h"

#include "logs/log_timestamps.h"

#include <algorithm>

namespace halvex {

void LogMerge::setServiceLines(const QStringList& lines, qsizetype unchangedPrefix)
{
    unchangedPrefix = std::clamp<qsizetype>(unchangedPrefix, 0, qMin(lines.size(), m_serviceLines.size()));
    m_serviceLines = lines;
    m_serviceMsecs.resize(static_cast<size_t>(unchangedPrefix));
    if (m_serviceFirstDescent >= unchangedPrefix) {
        m_serviceFirstDescent = -1;
    }

    qint64 carried = unchangedPrefix > 0 ? m_serviceMsecs.back() : 0;
    m_serviceMsecs.reserve(static_cast<size_t>(lines.size()));
    for (qsizetype i = unchangedPrefix; i < lines.size(); ++i) {
        if (const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(lines.at(i))) {
            const qint64 msecs = stamp->toMSecsSinceEpoch();
            if (msecs < carried && i > 0 && m_serviceFirstDescent < 0) {
                m_serviceFirstDescent = i;
            }
            carried = msecs;
        }
        m_serviceMsecs.push_back(carried);
    }
    m_serviceOrder.reset();
    invalidate();
}

LogMerge::AppEntry LogMerge::readAppEntry(const QString& line)
{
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
    m_appLines.append(line);
    m_appEntries.append(readAppEntry(line));
    invalidate();
}

void LogMerge::dropOldestAppLine()
{
    if (m_appLines.isEmpty()) {
        return;
    }
    m_appLines.removeFirst();
    m_appEntries.removeFirst();
    invalidate();
}

void LogMerge::clearAppLines()
{
    m_appLines.clear();
    m_appEntries.clear();
    invalidate();
}

std::vector<qsizetype> LogMerge::serviceOrder() const
{
    std::vector<qsizetype> order(m_serviceMsecs.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<qsizetype>(i);
    }
    if (m_serviceFirstDescent >= 0) {
        std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            return m_serviceMsecs[static_cast<size_t>(a)] < m_serviceMsecs[static_cast<size_t>(b)];
        });
    }
    return order;
}

QStringList LogMerge::combined(const QDate& today) const
{
    if (m_cache && m_cache->today == today) {
        return m_cache->lines;
    }

    // App lines are few (the app log is capped): date them afresh each time.
    std::vector<qint64> appMsecs;
    appMsecs.reserve(static_cast<size_t>(m_appEntries.size()));
    qint64 carried = 0;
    for (const AppEntry& entry : m_appEntries) {
        switch (entry.kind) {
        case AppEntry::Kind::Absolute:
            carried = entry.value;
            break;
        case AppEntry::Kind::TimeOfDay:
            carried =
                QDateTime(today, QTime::fromMSecsSinceStartOfDay(static_cast<int>(entry.value))).toMSecsSinceEpoch();
            break;
        case AppEntry::Kind::None:
            break;
        }
        appMsecs.push_back(carried);
    }
    std::vector<qsizetype> appOrder(appMsecs.size());
    for (size_t i = 0; i < appOrder.size(); ++i) {
        appOrder[i] = static_cast<qsizetype>(i);
    }
    if (!std::is_sorted(appMsecs.begin(), appMsecs.end())) {
        std::stable_sort(appOrder.begin(), appOrder.end(), [&appMsecs](qsizetype a, qsizetype b) {
            return appMsecs[static_cast<size_t>(a)] < appMsecs[static_cast<size_t>(b)];
        });
    }

    if (!m_serviceOrder) {
        m_serviceOrder = serviceOrder();
    }
    const std::vector<qsizetype>& serviceOrder = *m_serviceOrder;

    // Both sides are in (timestamp, order) order; service lines come before
    // app lines of the same timestamp because their order indexes are lower.
    QStringList lines;
    lines.reserve(m_serviceLines.size() + m_appLines.size());
    size_t s = 0;
    size_t a = 0;
    while (s < serviceOrder.size() || a < appOrder.size()) {
        const bool takeService =
            a == appOrder.size() || (s < serviceOrder.size() && m_serviceMsecs[static_cast<size_t>(serviceOrder[s])] <=
                                                                    appMsecs[static_cast<size_t>(appOrder[a])]);
        if (takeService) {
            lines.append(m_serviceLines.at(serviceOrder[s++]));
        } else {
            lines.append(m_appLines.at(appOrder[a++]));
        }
    }

    m_cache = Cache{today, lines};
    return lines;
}

} // namespace halvex
