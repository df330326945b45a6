/*
 * Keeps a capped list of stamped lines. Each add first echoes the bare message through
 * consoleLine, then appends the stamped line and reports whether the oldest line was dropped.
 */
#include "logs/app_log.h"

#include "core/console.h"

namespace halvex {

AppLog::AppLog(TimeOfDay timeOfDay, qsizetype capacity)
    : m_timeOfDay(timeOfDay ? std::move(timeOfDay) : TimeOfDay([] { return QTime::currentTime(); }))
    , m_capacity(qMax<qsizetype>(1, capacity))
{
}

QString AppLog::stamp(const QTime& time, const QString& message)
{
    return u'[' + time.toString(u"HH:mm:ss") + u"] " + message;
}

AppLog::Added AppLog::add(const QString& message)
{
    consoleLine(message);
    Added added{stamp(m_timeOfDay(), message), false};
    m_lines.append(added.line);
    if (m_lines.size() > m_capacity) {
        m_lines.removeFirst();
        added.droppedOldest = true;
    }
    return added;
}

} // namespace halvex
