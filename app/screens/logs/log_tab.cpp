/*
 * Builds the logs tab: a search box, refresh and copy-all buttons, the level menu, a diagnostics
 * export with its result label, the line count, and a card that shows either an empty state or the
 * line list. Search and level changes become a LogFilter for the model. Each stateChanged of the
 * controller hands the latest combined log to the model. The model's shownChanged updates the
 * count and picks the card's page. Copying and exporting run as coroutines. The export keeps a
 * QPointer to the tab because the tab may be gone when the await returns.
 */
#include "screens/logs/log_tab.h"

#include "controller/vpn_home_page_state.h"
#include "core/console.h"
#include "core/errors.h"

#include "platform/clipboard.h"
#include "screens/home/tab_pages.h"
#include "screens/logs/log_empty_states.h"
#include "screens/logs/log_level_menu.h"
#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_view.h"
#include "screens/logs/log_search_box.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/halvex_palette.h"
#include "theme/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace halvex {

namespace {

void startDetached(QCoro::Task<void>&& task)
{
    Q_UNUSED(task);
}

GradientButton* iconOnlyButton(MaterialIcon icon, const QString& name, const QString& tip, QWidget* parent)
{
    // No text, so the button shows its icon alone.
    auto* button = new GradientButton(QString(), parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setSecondary(true);
    button->setToolTip(tip);
    return button;
}

} // namespace

LogsTab::LogsTab(const TabPageContext& context, QWidget* parent)
    : QWidget(parent)
    , m_controller(context.controller)
    , m_clipboard(context.clipboard)
    , m_model(new LogLineModel(this))
    , m_search(new LogSearchBox(this))
    , m_level(new LogLevelMenu(LogLevel::info, this))
    , m_count(new QLabel(this))
    , m_export(new GradientButton(QStringLiteral("Export diagnostics…"), this))
    , m_exportResult(new QLabel(this))
    , m_content(new QStackedWidget(this))
    , m_list(new LogLineView(*m_model, this))
{
    setObjectName(QStringLiteral("logsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(m_search);
    column->addSpacing(16);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(12);
    auto* refresh = iconOnlyButton(MaterialIcon::refresh, QStringLiteral("logRefreshButton"), tr("Refresh"), this);
    auto* copyAll = iconOnlyButton(MaterialIcon::copyAll, QStringLiteral("logCopyAllButton"), tr("Copy all"), this);
    controls->addWidget(refresh);
    controls->addWidget(copyAll);
    controls->addWidget(m_level);
    controls->addStretch();
    column->addLayout(controls);
    column->addSpacing(12);

    // A bundle of logs, versions and the network's state for a support request.
    m_export->setObjectName(QStringLiteral("exportDiagnosticsButton"));
    m_export->setIcon(MaterialIcon::fileDownload);
    m_export->setSecondary(true);
    m_export->setToolTip(tr("Save the logs, versions and network state, with every secret hidden, "
                            "to attach to a support request"));
    m_export->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_export);
    m_exportResult->setObjectName(QStringLiteral("diagnosticsResult"));
    m_exportResult->setFont(themeFont(TextStyle::bodySmall));
    m_exportResult->setWordWrap(true);
    // The path can be selected and copied, also from the keyboard.
    m_exportResult->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_exportResult->setFocusPolicy(Qt::StrongFocus);
    m_exportResult->hide();
    column->addSpacing(4);
    column->addWidget(m_exportResult);
    column->addSpacing(8);

    m_count->setObjectName(QStringLiteral("logCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(themeFont(TextStyle::bodySmall));
    QPalette countColours = m_count->palette();
    countColours.setColor(QPalette::WindowText, palette::color(palette::white60));
    m_count->setPalette(countColours);
    column->addWidget(m_count);
    column->addSpacing(16);

    auto* card = new GlassCard(this);
    card->setObjectName(QStringLiteral("logCard"));
    card->setPadding({});
    card->setFillColor(QColor::fromRgba(0x4D000000));
    // showShown picks a page by casting Content to an index, so these three pages must be added in
    // the order of Content's values.
    m_content->addWidget(createNoLogsState(m_content));
    m_content->addWidget(createNoMatchState(m_content));
    auto* listBox = new QWidget(m_content);
    listBox->setObjectName(QStringLiteral("logLines"));
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(12, 12, 12, 12);
    listLayout->addWidget(m_list);
    m_content->addWidget(listBox);
    card->contentLayout()->addWidget(m_content);
    column->addWidget(card, 1);

    // Tab follows the screen: the buttons, the level menu, the export row, the list.
    QWidget::setTabOrder(m_search, refresh);
    QWidget::setTabOrder(refresh, copyAll);
    QWidget::setTabOrder(copyAll, m_level);
    QWidget::setTabOrder(m_level, m_export);
    QWidget::setTabOrder(m_export, m_exportResult);
    QWidget::setTabOrder(m_exportResult, m_list);

    connect(m_search, &LogSearchBox::textChanged, this, &LogsTab::applyFilter);
    connect(m_level, &LogLevelMenu::levelChosen, this, &LogsTab::applyFilter);
    connect(refresh, &GradientButton::clicked, this, &LogsTab::refreshList);
    connect(copyAll, &GradientButton::clicked, this, [this] { startDetached(_copyAllLogs()); });
    connect(m_export, &GradientButton::clicked, this, [this] { startDetached(_exportDiagnostics()); });
    connect(m_list, &LogLineView::copyRequested, this, [this](const QString& text) { startDetached(copyText(text)); });
    connect(m_model, &LogLineModel::shownChanged, this, &LogsTab::showShown);
    connect(&m_controller, &VpnHomePageState::stateChanged, this, &LogsTab::takeLines);

    // The current log and count are shown at once rather than waiting for the first signal.
    takeLines();
    showShown();
}

LogsTab::~LogsTab() = default;

void LogsTab::refreshList()
{
    startDetached(m_controller._getLogs());
}

bool LogsTab::focusSearch()
{
    m_search->focusField();
    return true;
}

LogFilter LogsTab::filter() const
{
    return LogFilter(m_level->level(), m_search->text());
}

void LogsTab::setLevelFilter(LogLevel level)
{
    // applyFilter is called directly; the model drops a request for the filter it already has.
    m_level->setLevel(level);
    applyFilter();
}

void LogsTab::takeLines()
{
    m_model->setLog(m_controller.combinedLog());
    // setLog does not always emit shownChanged, for instance for a snapshot with the same lines or
    // one left for a job, so the label is updated here too.
    showShown();
}

void LogsTab::applyFilter()
{
    m_model->setFilter(filter());
}

void LogsTab::showShown()
{
    // The count and the page follow the rows already applied, so while a job runs they show the
    // previous result.
    m_count->setText(m_model->countText());
    Content content = Content::list;
    // An empty log wins over no matches: with no lines at all, the no-logs page shows whatever the
    // filter.
    if (m_model->totalCount() == 0) {
        content = Content::noLogs;
    } else if (m_model->shownCount() == 0) {
        content = Content::noMatch;
    }
    m_content->setCurrentIndex(static_cast<int>(content));
}

QCoro::Task<void> LogsTab::_copyAllLogs()
{
    // The controller's whole log is copied, not the filtered rows, so every line goes whatever the
    // filter.
    const CombinedLog log = m_controller.combinedLog();
    if (log.isEmpty()) {
        m_controller._showSnackBar(QStringLiteral("No logs to copy"), VpnHomePageState::SnackBarLength::brief);
        co_return;
    }
    startDetached(copyText(log.toStringList().join(u'\n')));
    m_controller._showSnackBar(u"Copied " + QString::number(log.size()) + u" log lines to clipboard",
                               VpnHomePageState::SnackBarLength::brief);
}

QCoro::Task<void> LogsTab::_exportDiagnostics()
{
    QPointer<LogsTab> self(this);
    // The controller outlives the tab; the bundle is written even when the tab goes.
    VpnHomePageState& controller = m_controller;
    // The button stays disabled until the outcome is shown, so a second export cannot start
    // meanwhile.
    m_export->setEnabled(false);
    showExportResult(QStringLiteral("Exporting diagnostics…"), false);
    QString outcome;
    bool failed = false;
    try {
        const QString path = co_await controller._exportDiagnostics();
        outcome = u"Diagnostics saved to " + path;
    } catch (const std::exception& e) {
        outcome = u"Could not export diagnostics: " + errorText(e);
        failed = true;
        // A failure also goes into the log, next to the lines the bundle was meant to hold.
        controller._addLog(outcome);
    }
    controller._showSnackBar(failed ? outcome : QStringLiteral("Diagnostics saved"));
    // The tab may have been destroyed during the await; only the controller is used before this
    // check.
    if (!self) {
        co_return;
    }
    showExportResult(outcome, failed);
    m_export->setEnabled(true);
}

void LogsTab::showExportResult(const QString& text, bool failed)
{
    m_exportResult->setText(text);
    // The accessible name carries the outcome, so a screen reader reads the result and not a stale
    // text.
    m_exportResult->setAccessibleName(text);
    QPalette colours = m_exportResult->palette();
    colours.setColor(QPalette::WindowText, palette::color(failed ? palette::error : palette::white70));
    m_exportResult->setPalette(colours);
    m_exportResult->show();
}

QCoro::Task<void> LogsTab::copyText(QString text)
{
    // Without a clipboard the copy does nothing and reports nothing.
    if (!m_clipboard) {
        co_return;
    }
    // The clipboard belongs to the app, not to this tab: it may finish after the tab is gone.
    Clipboard* clipboard = m_clipboard;
    try {
        QCoro::Task<void> copying = clipboard->setText(std::move(text));
        co_await std::move(copying);
    } catch (const std::exception& e) {
        // Nothing to tell the user: the lines are still in the log to copy again.
        consoleLine(u"[Logs] Error copying to the clipboard: " + errorText(e));
    }
}

} // namespace halvex
