/*
 * Keeps the rows of the log view as ascending line indices into the current log, and updates them
 * in one of two ways. setLog first tries applyIncrementally, which diffs line ids and passes each
 * hunk to applyHunk; applyHunk removes and inserts rows in place with the matching row signals.
 * When that fails, or a filter changes, scheduleJob and startJob run the filter on a thread pool.
 * onJobFinished drops a stale result and starts again, or resets the model to the result and then
 * tries to catch up with any log that arrived meanwhile. While hunks are being applied, resolve
 * decides which log each row entry reads.
 */
#include "screens/logs/log_line_model.h"

#include "screens/logs/log_line_diff.h"
#include "screens/logs/log_line_filter.h"
#include "screens/logs/log_line_style.h"

#include <QtConcurrent>

#include <algorithm>

namespace halvex {

// The rows start out filtered to Info with no search, and the requested filter equals that, so a
// first setFilter with the same values does nothing.
LogLineModel::LogLineModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_appliedFilter(LogLevel::info, QString())
    , m_requestedFilter(m_appliedFilter)
{
}

LogLineModel::~LogLineModel()
{
    // A job stops soon when asked to; its result goes nowhere.
    if (m_job) {
        // Disconnecting means onJobFinished never runs on a model being destroyed, and waiting
        // blocks until the worker has returned before the job and its watcher go.
        m_job->cancelled->store(true);
        m_job->watcher.disconnect(this);
        m_job->watcher.waitForFinished();
    }
}

QString LogLineModel::countText() const
{
    return logCountText(m_appliedFilter, shownCount(), totalCount());
}

void LogLineModel::setLog(const CombinedLog& log)
{
    // The check is made against the newest log known, which is the pending one if there is one, so
    // a repeated snapshot is dropped even while a job is due.
    const CombinedLog& latest = m_pendingLog ? *m_pendingLog : m_log;
    if (log.isSharedWith(latest)) {
        return;
    }
    // While a job runs or is due, its result will reset the rows later anyway, so the log waits as
    // pending instead of being patched in.
    if (!m_job && !m_jobPending && applyIncrementally(log)) {
        return;
    }
    // Only the newest pending log is kept; any earlier one is replaced.
    m_pendingLog = log;
    scheduleJob();
}

void LogLineModel::setFilter(const LogFilter& filter)
{
    // Only the level and the search are compared, so asking again for the same filter starts no
    // job.
    if (filter.level() == m_requestedFilter.level() && filter.search() == m_requestedFilter.search()) {
        return;
    }
    m_requestedFilter = filter;
    if (m_job) {
        // Its answer is to a question no longer asked.
        m_job->cancelled->store(true);
    }
    // With no job running this starts one at once; otherwise the cancelled job's finish starts the
    // next one with this filter.
    scheduleJob();
}

qsizetype LogLineModel::resolve(qsizetype entry, const CombinedLog** log) const
{
    if (m_incoming && entry < m_boundary) {
        *log = &*m_incoming;
        return entry;
    }
    *log = &m_log;
    return m_incoming ? entry - m_shift : entry;
}

bool LogLineModel::applyIncrementally(const CombinedLog& next)
{
    const auto hunks = diffLogLines(m_log.ids(), next.ids(), maxIncrementalLines);
    // No hunks means more than maxIncrementalLines lines changed, so the caller falls back to a
    // job.
    if (!hunks) {
        return false;
    }
    if (hunks->isEmpty()) {
        // The same lines in a new snapshot: share it and keep every row.
        m_log = next;
        return true;
    }
    // Views may read rows between the begin and end row signals, and resolve then needs both logs.
    m_incoming = next;
    m_boundary = 0;
    m_shift = 0;
    for (const LogLineHunk& hunk : *hunks) {
        applyHunk(hunk);
    }
    // Every entry is now an index into the new log, so it can replace the old one and the incoming
    // copy can go.
    m_log = next;
    m_incoming.reset();
    emit shownChanged();
    return true;
}

void LogLineModel::applyHunk(const LogLineHunk& hunk)
{
    // Earlier hunks are applied already: the rows up to this stretch read the
    // incoming log, the ones after it the old log moved by what came and went.
    const qsizetype at = hunk.newStart;
    m_boundary = at;
    // Between the previous hunk and this one the lines are unchanged, so an entry at or after `at`
    // reads old line entry minus (at - oldStart).
    m_shift = at - hunk.oldStart;
    // The row at which an entry with this index is, or would be inserted; m_shown must stay
    // sorted.
    const auto rowOf = [this](qsizetype entry) {
        return static_cast<qsizetype>(std::lower_bound(m_shown.begin(), m_shown.end(), entry) - m_shown.begin());
    };

    const qsizetype firstRow = rowOf(at);
    if (hunk.oldCount > 0) {
        const qsizetype endRow = rowOf(at + hunk.oldCount);
        // When no shown row lies in the removed stretch, no signal is sent, but the later entries
        // still move.
        if (endRow > firstRow) {
            beginRemoveRows({}, static_cast<int>(firstRow), static_cast<int>(endRow - 1));
        }
        m_shown.erase(m_shown.begin() + firstRow, m_shown.begin() + endRow);
        for (auto it = m_shown.begin() + firstRow; it != m_shown.end(); ++it) {
            *it -= hunk.oldCount;
        }
        m_shift -= hunk.oldCount;
        if (endRow > firstRow) {
            endRemoveRows();
        }
    }
    if (hunk.newCount > 0) {
        std::vector<qsizetype> passing;
        for (qsizetype i = 0; i < hunk.newCount; ++i) {
            // Only new lines that pass the applied filter become rows; the requested filter waits
            // for a job.
            if (m_appliedFilter.passes(m_incoming->line(at + i))) {
                passing.push_back(at + i);
            }
        }
        if (!passing.empty()) {
            beginInsertRows({},
                            static_cast<int>(firstRow),
                            static_cast<int>(firstRow + static_cast<qsizetype>(passing.size()) - 1));
        }
        // The entries are changed between the begin and end calls, so views see the old rows
        // before and the new ones after.
        for (auto it = m_shown.begin() + firstRow; it != m_shown.end(); ++it) {
            *it += hunk.newCount;
        }
        m_shift += hunk.newCount;
        m_boundary = at + hunk.newCount;
        m_shown.insert(m_shown.begin() + firstRow, passing.begin(), passing.end());
        if (!passing.empty()) {
            endInsertRows();
        }
    }
}

void LogLineModel::scheduleJob()
{
    // The flag marks that a job must run after the current one, and it keeps isSettled false until
    // then.
    m_jobPending = true;
    if (!m_job) {
        startJob();
    }
}

void LogLineModel::startJob()
{
    m_jobPending = false;
    m_job = std::make_unique<Job>();
    // The log and the filter are copied into the worker, which then reads no member of the model;
    // the cancel flag is shared so it outlives the Job.
    const CombinedLog log = m_pendingLog ? *m_pendingLog : m_log;
    m_pendingLog.reset();
    const LogFilter filter = m_requestedFilter;
    connect(&m_job->watcher, &QFutureWatcher<JobResult>::finished, this, &LogLineModel::onJobFinished);
    m_job->watcher.setFuture(QtConcurrent::run([log, filter, cancelled = m_job->cancelled]() {
        std::vector<qsizetype> shown = log.matching(filter, [&cancelled] { return cancelled->load(); });
        return JobResult{log, filter, std::move(shown)};
    }));
}

void LogLineModel::onJobFinished()
{
    // With m_job empty, startJob below can create the next job.
    const std::unique_ptr<Job> job = std::move(m_job);
    JobResult result = job->watcher.result();
    // A result counts only when it was not cancelled and its filter is still the one requested.
    const bool current = !job->cancelled->load() && result.filter.level() == m_requestedFilter.level() &&
                         result.filter.search() == m_requestedFilter.search();
    if (!current) {
        // The filter changed meanwhile: start over from the newest lines.
        if (!m_pendingLog) {
            m_pendingLog = std::move(result.log);
        }
        startJob();
        return;
    }
    // The whole row set may differ, so the views are reset rather than given row changes.
    beginResetModel();
    m_log = std::move(result.log);
    m_shown = std::move(result.shown);
    m_appliedFilter = result.filter;
    endResetModel();
    emit shownChanged();

    // Lines that came meanwhile follow row by row when they are few.
    if (m_pendingLog) {
        const CombinedLog pending = *std::exchange(m_pendingLog, std::nullopt);
        // The pending log is handled here, so the flag set when it arrived is cleared.
        m_jobPending = false;
        if (!applyIncrementally(pending)) {
            // Too many changes: the pending log gets a full job, and settled is not emitted yet.
            m_pendingLog = pending;
            startJob();
            return;
        }
    }
    m_jobPending = false;
    emit settled();
}

QString LogLineModel::lineAt(int row) const
{
    const CombinedLog* log = nullptr;
    // m_shown.at throws for a row out of range; data checks the range first.
    const qsizetype at = resolve(m_shown.at(static_cast<std::size_t>(row)), &log);
    return log->line(at);
}

QColor LogLineModel::colourAt(int row) const
{
    const CombinedLog* log = nullptr;
    const qsizetype at = resolve(m_shown.at(static_cast<std::size_t>(row)), &log);
    return LogLineStyle::lineColour(log->levelFields(at));
}

int LogLineModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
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
        // EditRole gives the line as well, so the field that opens over a row holds its text.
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
