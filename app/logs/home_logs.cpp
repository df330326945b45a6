/*
 * Keeps the app log, the service log and their LogMerge in step. Each change to either log reaches
 * the merge before the method returns, so combinedLog reflects both logs.
 */
#include "logs/home_logs.h"

namespace halvex {

HomeLogs::HomeLogs(AppLog::TimeOfDay timeOfDay, Today today, qsizetype appLogCapacity)
    : m_appLog(std::move(timeOfDay), appLogCapacity)
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
}

QString HomeLogs::addAppLine(const QString& message)
{
    const AppLog::Added added = m_appLog.add(message);
    // The merge drops its oldest app line before appending, so its app lines stay aligned with the
    // AppLog's lines.
    if (added.droppedOldest) {
        m_merge.dropOldestAppLine();
    }
    m_merge.appendAppLine(added.line);
    return added.line;
}

bool HomeLogs::replaceServiceLog(const QString& text)
{
    return applyServiceUpdate(ServiceLogUpdate::whole(text.toUtf8())).changed();
}

ServiceLog::Change HomeLogs::applyServiceUpdate(const ServiceLogUpdate& update)
{
    const ServiceLog::Change change = m_serviceLog.apply(update);
    m_merge.serviceChanged(m_serviceLog, change);
    return change;
}

CombinedLog HomeLogs::combinedLog() const
{
    return m_merge.combined(m_today());
}

} // namespace halvex
