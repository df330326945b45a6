#include "screens/logs/log_line_model.h"

#include "screens/logs/log_line_diff.h"

#include <QtConcurrent>

#include <algorithm>

namespace halvex {

LogLineModel::LogLineModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_appliedFilter(LogLevel::info, QString())
    , m_requestedFilter(m_appliedFilter)
{
    connect(&m_job, &QFutureWatcher<JobResult>::finished, this, &LogLineModel::onJobFinished);
}

LogLineModel::~LogLineModel()
{
    // A running job keeps its own copy of the lines; its result goes nowhere.
    m_job.disconnect(this);
}

void LogLineModel::setLines(const QStringList& lines)
{
    const QStringList& latest = m_pendingLines ? *m_pendingLines : m_lines;
    if (lines.isSharedWith(latest)) {
        return;
    }
    if (!m_jobActive && !m_jobPending) {
        if (const auto hunks = diffLogLines(m_lines, lines, maxIncrementalLines)) {
            applyHunks(lines, *hunks);
            return;
        }
    }
    m_pendingLines = lines;
    m_pendingFields.clear();
    scheduleJob();
}

void LogLineModel::setFilter(const LogFilter& filter)
{
    if (filter.level() == m_requestedFilter.level() && filter.search() == m_requestedFilter.search()) {
        return;
    }
    m_requestedFilter = filter;
    scheduleJob();
}

void LogLineModel::applyHunks(const QStringList& after, const QList<LogLineHunk>& hunks)
{
    if (hunks.isEmpty()) {
        // Equal texts in a new list: share it and keep every row.
        m_lines = after;
        return;
    }
    for (const LogLineHunk& hunk : hunks) {
        applyHunk(after, hunk);
    }
    // Same content: share the caller's list instead of keeping a copy.
    m_lines = after;
    emit shownChanged();
}

void LogLineModel::applyHunk(const QStringList& after, const LogLineHunk& hunk)
{
    // Earlier hunks are applied already, so the stretch starts at its new position.
    const qsizetype at = hunk.newStart;
    const auto rowOf = [this](qsizetype line) {
        return static_cast<qsizetype>(std::lower_bound(m_shown.begin(), m_shown.end(), line) - m_shown.begin());
    };

    const qsizetype firstRow = rowOf(at);
    // A stretch that reaches the end of both lists leaves a prefix that the
    // two share: the new list can stand in at once, with no copy of the old.
    const bool tail = at + hunk.oldCount == m_lines.size() && hunk.newStart + hunk.newCount == after.size();
    if (hunk.oldCount > 0) {
        const qsizetype endRow = rowOf(at + hunk.oldCount);
        if (endRow > firstRow) {
            beginRemoveRows({}, static_cast<int>(firstRow), static_cast<int>(endRow - 1));
        }
        m_shown.erase(m_shown.begin() + firstRow, m_shown.begin() + endRow);
        m_fields.erase(m_fields.begin() + at, m_fields.begin() + at + hunk.oldCount);
        if (tail) {
            m_lines = after;
        } else {
            m_lines.remove(at, hunk.oldCount);
            for (auto it = m_shown.begin() + firstRow; it != m_shown.end(); ++it) {
                *it -= hunk.oldCount;
            }
        }
        if (endRow > firstRow) {
            endRemoveRows();
        }
    }
    if (hunk.newCount > 0) {
        std::vector<LogLevelFields> fields;
        std::vector<qsizetype> passing;
        fields.reserve(hunk.newCount);
        for (qsizetype i = 0; i < hunk.newCount; ++i) {
            const QString& line = after.at(hunk.newStart + i);
            fields.push_back(logLevelFields(line));
            if (passesLogFilter(m_appliedFilter, fields.back(), line)) {
                passing.push_back(at + i);
            }
        }
        if (!passing.empty()) {
            beginInsertRows({},
                            static_cast<int>(firstRow),
                            static_cast<int>(firstRow + static_cast<qsizetype>(passing.size()) - 1));
        }
        if (tail) {
            m_lines = after;
        } else {
            for (auto it = m_shown.begin() + firstRow; it != m_shown.end(); ++it) {
                *it += hunk.newCount;
            }
            m_lines.insert(at, hunk.newCount, QString());
            for (qsizetype i = 0; i < hunk.newCount; ++i) {
                m_lines[at + i] = after.at(hunk.newStart + i);
            }
        }
        m_shown.insert(m_shown.begin() + firstRow, passing.begin(), passing.end());
        m_fields.insert(m_fields.begin() + at, fields.begin(), fields.end());
        if (!passing.empty()) {
            endInsertRows();
        }
    }
    if (tail) {
        m_lines = after;
    }
}

void LogLineModel::scheduleJob()
{
    m_jobPending = true;
    if (!m_jobActive) {
        startJob();
    }
}

void LogLineModel::startJob()
{
    m_jobPending = false;
    m_jobActive = true;
    QStringList lines = m_pendingLines ? *m_pendingLines : m_lines;
    // Level fields already read are reused when only the filter changed.
    std::vector<LogLevelFields> known = m_pendingLines ? std::move(m_pendingFields) : m_fields;
    m_pendingLines.reset();
    m_pendingFields.clear();
    const LogFilter filter = m_requestedFilter;
    m_job.setFuture(QtConcurrent::run([lines = std::move(lines), known = std::move(known), filter]() {
        return JobResult{lines, filter, filterLogLines(lines, known, filter)};
    }));
}

void LogLineModel::onJobFinished()
{
    JobResult job = m_job.result();
    m_jobActive = false;
    if (m_jobPending) {
        // The lines or the filter changed meanwhile. Lines the finished job
        // read stay the base for the next one unless newer ones are waiting.
        if (!m_pendingLines) {
            m_pendingLines = std::move(job.lines);
            m_pendingFields = std::move(job.result.fields);
        }
        startJob();
        return;
    }
    beginResetModel();
    m_lines = std::move(job.lines);
    m_fields = std::move(job.result.fields);
    m_shown = std::move(job.result.shown);
    m_appliedFilter = job.filter;
    endResetModel();
    emit shownChanged();
    emit settled();
}

QString LogLineModel::lineAt(int row) const
{
    return m_lines.at(m_shown.at(static_cast<std::size_t>(row)));
}

QColor LogLineModel::colourAt(int row) const
{
    return LogLineStyle::lineColour(m_fields.at(static_cast<std::size_t>(m_shown.at(static_cast<std::size_t>(row)))));
}

int LogLineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return lineAt(index.row());
    case ColourRole:
        return colourAt(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags LogLineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Editable only so that a read-only field can open over a line and let
    // the user mark part of it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace halvex
