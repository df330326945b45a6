#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

namespace halvex {

// The app's own log: "[HH:MM:SS] message" lines, oldest first, capped so a
// long-running session cannot grow it without bound.
class AppLog final
{
public:
    static constexpr qsizetype defaultCapacity = 1000;
    using TimeOfDay = std::function<QTime()>;

    // `timeOfDay` defaults to the local clock; tests pass their own.
    explicit AppLog(TimeOfDay timeOfDay = {}, qsizetype capacity = defaultCapacity);

    struct Added
    {
        QString line;
        bool droppedOldest = false;
    };

    // Stamps and appends the message; the bare message also goes to standard
    // output so a headless run shows it.
    Added add(const QString& message);

    const QStringList& lines() const { return m_lines; }
    qsizetype capacity() const { return m_capacity; }

    static QString stamp(const QTime& time, const QString& message);

private:
    TimeOfDay m_timeOfDay;
    qsizetype m_capacity;
    QStringList m_lines;
};

} // namespace halvex
