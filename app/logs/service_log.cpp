#include "logs/service_log.h"

namespace halvex {

bool ServiceLog::isBlank(QStringView line)
{
    for (QChar c : line) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

std::optional<qsizetype> ServiceLog::replace(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }

    QStringList fresh;
    fresh.reserve(m_lines.size());
    qsizetype firstDifference = -1;
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        if (isBlank(line)) {
            continue;
        }
        const qsizetype at = fresh.size();
        if (firstDifference < 0 && at < m_lines.size() && m_lines.at(at) == line) {
            fresh.append(m_lines.at(at));
            continue;
        }
        if (firstDifference < 0) {
            firstDifference = at;
        }
        fresh.append(line.toString());
    }

    if (firstDifference < 0) {
        if (fresh.size() == m_lines.size()) {
            return std::nullopt;
        }
        // Same lines, fewer of them: the log was cut at its end.
        firstDifference = fresh.size();
    }
    m_lines = std::move(fresh);
    return firstDifference;
}

} // namespace halvex
