#pragma once

#include "logs/app_log.h"
#include "logs/combined_log.h"
#include "logs/log_merge.h"
#include "logs/service_log.h"

#include <QDate>

#include <functional>

namespace halvex {

// The two logs the home page keeps, and their merge in time order.
class HomeLogs final
{
public:
    using Today = std::function<QDate()>;

    // Both clocks default to the local clock; tests pass their own.
    explicit HomeLogs(AppLog::TimeOfDay timeOfDay = {},
                      Today today = {},
                      qsizetype appLogCapacity = AppLog::defaultCapacity);

    // Appends a stamped line to the app log; gives the line.
    QString addAppLine(const QString& message);

    // Takes a fetched service log text of the plain kind; true when the lines changed.
    bool replaceServiceLog(const QString& text);
    // Takes what the service sent of its log.
    ServiceLog::Change applyServiceUpdate(const ServiceLogUpdate& update);

    const QStringList& appLines() const { return m_appLog.lines(); }
    const ServiceLog& serviceLog() const { return m_serviceLog; }
    QStringList serviceLines() const { return m_serviceLog.lines().toStringList(); }

    // Both logs in time order; cheap to ask for again while nothing changed.
    CombinedLog combinedLog() const;
    QStringList combined() const { return combinedLog().toStringList(); }

private:
    AppLog m_appLog;
    ServiceLog m_serviceLog;
    LogMerge m_merge;
    Today m_today;
};

} // namespace halvex
