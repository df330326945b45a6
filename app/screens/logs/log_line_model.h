#pragma once

#include "logs/combined_log.h"
#include "logs/log_filter.h"

#include <QAbstractListModel>
#include <QFutureWatcher>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace halvex {

struct LogLineHunk;

// The rows of the log view: the lines of the combined log that pass the
// chosen level and search, in their order.
//
// The log can hold a hundred thousand lines and arrives as a new snapshot on
// every redraw of the home screen. New lines are taken row by row when only a
// few changed (lines dropped at the front, appended, or a few in between;
// unchanged rows stay as they are, as does the scroll position); anything
// bigger, and every change of the filter, is worked out on a worker thread so
// that typing in the search box never stalls the window. At most one such job
// runs, and a newer filter stops it; while it runs the rows show the previous
// result.
class LogLineModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ColourRole = Qt::UserRole + 1,
    };

    // Changes of at most this many lines are taken row by row on the main thread.
    static constexpr qsizetype maxIncrementalLines = 4096;

    explicit LogLineModel(QObject* parent = nullptr);
    ~LogLineModel() override;

    // The whole log, oldest first.
    void setLog(const CombinedLog& log);
    // The filter asked for; the rows follow once it has been applied.
    void setFilter(const LogFilter& filter);
    const LogFilter& filter() const { return m_requestedFilter; }

    // The log the rows show.
    const CombinedLog& log() const { return m_log; }
    // All lines, whatever the filter.
    qsizetype totalCount() const { return m_log.size(); }
    qsizetype shownCount() const { return static_cast<qsizetype>(m_shown.size()); }
    QString countText() const;
    // The filter the rows reflect.
    const LogFilter& appliedFilter() const { return m_appliedFilter; }
    // No job running or waiting: the rows reflect the last log and filter.
    bool isSettled() const { return !m_job && !m_jobPending; }

    QString lineAt(int row) const;
    QColor colourAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The count or the emptiness of the rows may have changed.
    void shownChanged();
    // A job ended and nothing is waiting.
    void settled();

private:
    struct JobResult
    {
        CombinedLog log;
        LogFilter filter;
        std::vector<qsizetype> shown;
    };
    struct Job
    {
        QFutureWatcher<JobResult> watcher;
        std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    };

    // Where row entries point while hunks are being applied: below the
    // boundary into the incoming log, from it on into the old one, shifted.
    qsizetype resolve(qsizetype entry, const CombinedLog** log) const;
    bool applyIncrementally(const CombinedLog& next);
    void applyHunk(const LogLineHunk& hunk);
    void scheduleJob();
    void startJob();
    void onJobFinished();

    CombinedLog m_log;
    std::vector<qsizetype> m_shown;
    LogFilter m_appliedFilter;

    // While hunks are applied.
    std::optional<CombinedLog> m_incoming;
    qsizetype m_boundary = 0;
    qsizetype m_shift = 0;

    LogFilter m_requestedFilter;
    // The newest log, when it arrived while a job was due.
    std::optional<CombinedLog> m_pendingLog;
    bool m_jobPending = false;
    std::unique_ptr<Job> m_job;
};

} // namespace halvex
