#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace halvex {

// The service's log as last fetched: its non-blank lines, unchanged.
class ServiceLog final
{
public:
    // Takes a fetched log text. An empty text keeps the current lines (the
    // service had nothing to say, which is not the same as an empty log).
    // Gives the position of the first line that differs from before, or none
    // when nothing changed. Lines equal to the ones held are shared, not
    // copied, so re-reading a long unchanged log allocates nothing.
    std::optional<qsizetype> replace(const QString& text);

    const QStringList& lines() const { return m_lines; }

    static bool isBlank(QStringView line);

private:
    QStringList m_lines;
};

} // namespace halvex
