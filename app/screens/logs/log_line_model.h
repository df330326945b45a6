#pragma once

#include "logs/log_filter.h"

#include "screens/logs/log_line_filter.h"
#include "screens/logs/log_line_style.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QStringList>

#include <optional>
#include <vector>

namespace halvex {

struct LogLineHunk;

// The rows of the log view: the lines of the combined log that pass the
// chosen level and search, in their order.
//
// The log can hold a hundred thousand lines and arrives whole on every
// redraw of the home screen. New lines are taken row by row when only a few
// changed (unchanged rows stay as they are, as does the scroll position);
// anything bigger, and every change of the filter, is worked out on a worker
// thread so that typing in the search box never stalls the window. At most
// one such job runs; while it runs the rows show the previous result.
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
    void setLines(const QStringList& lines);
    // The filter asked for; the rows follow once it has been applied.
    void setFilter(const LogFilter& filter);
    const LogFilter& filter() const { return m_requestedFilter; }

    const QStringList& lines() const { return m_lines; }
    // All lines, whatever the filter.
    qsizetype totalCount() const { return m_lines.size(); }
    qsizetype shownCount() const { return static_cast<qsizetype>(m_shown.size()); }
    QString countText() const { return logCountText(m_appliedFilter, shownCount(), totalCount()); }
    // The filter the rows reflect.
    const LogFilter& appliedFilter() const { return m_appliedFilter; }
    // No job running or waiting: the rows reflect the last lines and filter.
    bool isSettled() const { return !m_jobActive && !m_jobPending; }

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
    void applyHunks(const QStringList& after, const QList<LogLineHunk>& hunks);
    void applyHunk(const QStringList& after, const LogLineHunk& hunk);
    void scheduleJob();
    void startJob();
    void onJobFinished();

    QStringList m_lines;
    std::vector<LogLevelFields> m_fields;
    std::vector<qsizetype> m_shown;
    LogFilter m_appliedFilter;

    LogFilter m_requestedFilter;
    // Lines that arrived while a job was due, taken by the next job, with
    // their level fields when a finished job already read them.
    std::optional<QStringList> m_pendingLines;
    std::vector<LogLevelFields> m_pendingFields;
    bool m_jobPending = false;
    // From the start of a job until its result is taken on the main thread.
    bool m_jobActive = false;

    struct JobResult
    {
        QStringList lines;
        LogFilter filter;
        LogFilterResult result;
    };
    QFutureWatcher<JobResult> m_job;
};

} // namespace halvex
