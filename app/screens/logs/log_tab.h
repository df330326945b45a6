#pragma once

#include "logs/log_filter.h"

#include "screens/home/tab_page_keys.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace halvex {

class Clipboard;
class GradientButton;
class LogLevelMenu;
class LogLineModel;
class LogLineView;
class LogSearchBox;
class VpnHomePageState;
struct TabPageContext;

// The Logs tab: the combined log of the app and the service, narrowed by a
// level and a search text, coloured by level with the keys of key=value
// fields highlighted, with refresh and copy-all. The search text and the
// level are the tab's own and start afresh with it (Info, no search). It also
// exports a diagnostics bundle and says where it went.
class LogsTab final : public QWidget, public TabPageKeys
{
    Q_OBJECT

public:
    explicit LogsTab(const TabPageContext& context, QWidget* parent = nullptr);
    ~LogsTab() override;

    const LogLineModel& model() const { return *m_model; }
    LogFilter filter() const;
    // As if chosen from the level menu.
    void setLevelFilter(LogLevel level);

    QCoro::Task<void> _copyAllLogs();
    QCoro::Task<void> _exportDiagnostics();

    // F5 fetches the log; Ctrl+F goes to the search field.
    void refreshList() override;
    bool focusSearch() override;

private:
    enum class Content
    {
        noLogs,
        noMatch,
        list
    };

    void takeLines();
    void applyFilter();
    void showShown();
    QCoro::Task<void> copyText(QString text);
    void showExportResult(const QString& text, bool failed);

    VpnHomePageState& m_controller;
    Clipboard* m_clipboard;
    LogLineModel* m_model;
    LogSearchBox* m_search;
    LogLevelMenu* m_level;
    QLabel* m_count;
    GradientButton* m_export;
    QLabel* m_exportResult;
    QStackedWidget* m_content;
    LogLineView* m_list;
};

} // namespace halvex
