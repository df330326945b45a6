/*
 * Builds the home screen: a header over a stacked body that shows loading, the start-up error
 * panel, or the tab pages with a reconnect banner. refresh(), run on every controller
 * stateChanged, chooses the body and the tab. User actions go back to the controller, and
 * window-wide shortcuts switch tabs, refresh lists and focus search fields. Snack bar requests
 * queue up in SnackBarQueue, and each new current message is read out by the live announcer, as
 * are status changes.
 */
#include "screens/home/home_screen.h"

#include "controller/vpn_home_page_state.h"

#include "screens/home/error_panel.h"
#include "screens/home/home_background.h"
#include "screens/home/home_header.h"
#include "screens/home/pill_tab_bar.h"
#include "screens/home/reconnect_banner.h"
#include "screens/home/snack_bar.h"
#include "screens/home/snack_bar_queue.h"
#include "screens/home/tab_page_host.h"
#include "screens/home/tab_page_keys.h"
#include "theme/live_announcer.h"
#include "theme/progress_ring.h"

#include <QApplication>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace halvex {

namespace {

QWidget* loadingView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("loadingView"));
    auto* layout = new QVBoxLayout(view);
    auto* ring = new ProgressRing(40, 4, view);
    ring->setObjectName(QStringLiteral("loadingIndicator"));
    ring->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return view;
}

} // namespace

HomeScreen::HomeScreen(const TabPageContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_header(new HomeHeader(this))
    , m_body(new QStackedLayout)
    , m_loading(loadingView(this))
    , m_error(new ErrorPanel(this))
    , m_tabs(new QWidget(this))
    , m_banner(new ReconnectBanner(m_tabs))
    , m_pages(new TabPageHost([this](int index, QWidget* parent) { return createTabPage(index, m_context, parent); },
                              m_tabs))
    , m_snackBars(new SnackBarQueue(this))
    , m_snackBar(nullptr)
    , m_announcer(new LiveAnnouncer(this))
{
    setObjectName(QStringLiteral("homeScreen"));
    m_tabs->setObjectName(QStringLiteral("tabsView"));

    auto* tabsColumn = new QVBoxLayout(m_tabs);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabsColumn->setSpacing(0);
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(16, 8, 16, 0);
    bannerRow->addWidget(m_banner);
    tabsColumn->addLayout(bannerRow);
    tabsColumn->addWidget(m_pages, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addLayout(m_body, 1);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_error);
    m_body->addWidget(m_tabs);

    // Over everything else, at the bottom.
    m_snackBar = new SnackBar(*m_snackBars, this);

    VpnHomePageState& controller = m_context.controller;
    connect(&controller, &VpnHomePageState::stateChanged, this, &HomeScreen::refresh);
    connect(&controller, &VpnHomePageState::snackBarRequested, m_snackBars, &SnackBarQueue::enqueue);
    // Using the controller as the connection context cuts these links if the controller is
    // destroyed first.
    connect(m_header, &HomeHeader::clearConfigClicked, &controller, [&controller] { controller._clearConfig(); });
    connect(&m_header->tabBar(), &PillTabBar::tabClicked, this, &HomeScreen::selectTab);
    connect(m_error, &ErrorPanel::retryClicked, &controller, [&controller] { controller._retryInitialization(); });
    connect(m_error, &ErrorPanel::repairClicked, &controller, [&controller] { controller._repairServicePairing(); });
    connect(m_banner, &ReconnectBanner::reconnectClicked, &controller, [&controller] { controller._reconnect(); });
    connect(m_snackBars, &SnackBarQueue::currentChanged, this, &HomeScreen::announceSnackBar);
    createShortcuts();
    // The first refresh picks the initial body, because the controller may already be initialized.
    refresh();
}

HomeScreen::~HomeScreen() = default;

HomeScreen::Body HomeScreen::body() const
{
    if (m_body->currentWidget() == m_tabs) {
        return Body::tabs;
    }
    // Any current widget other than the tabs or the error panel counts as loading.
    return m_body->currentWidget() == m_error ? Body::error : Body::loading;
}

void HomeScreen::selectTab(int index)
{
    // A tap starts a move: the controller reloads the stored configuration.
    m_context.controller.setTabIndex(index, true);
}

void HomeScreen::createShortcuts()
{
    const auto add = [this](const QKeySequence& keys, auto slot) {
        auto* shortcut = new QShortcut(keys, this);
        // WindowShortcut makes the keys work wherever the focus is in this window.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
        return shortcut;
    };
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
    for (int index = 0; index < VpnHomePageState::tabCount; ++index) {
        add(QKeySequence(Qt::CTRL | digits[index]), [this, index] { selectTabByKey(index); });
    }
    // The next and previous bindings depend on the platform, so each one gets its own shortcut.
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::NextChild)) {
        add(keys, [this] { stepTab(1); });
    }
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::PreviousChild)) {
        add(keys, [this] { stepTab(-1); });
    }
    // Ctrl+Shift+Tab comes as Backtab from some keyboards and as Tab from others.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { stepTab(-1); });
    // F5 and Find go to the current page only when it implements TabPageKeys.
    add(QKeySequence(Qt::Key_F5), &HomeScreen::refreshCurrentList);
    add(QKeySequence::Find, &HomeScreen::focusCurrentSearch);
}

void HomeScreen::selectTabByKey(int index)
{
    // Keys are ignored while loading or showing the error, and when the tab is already current.
    if (body() != Body::tabs || index == m_context.controller.tabIndex()) {
        return;
    }
    // If the focus is inside a page, it moves to the tab bar so that it does not stay on a widget
    // of the page being left.
    const QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && m_pages->isAncestorOf(focused)) {
        m_header->tabBar().setFocus(Qt::ShortcutFocusReason);
    }
    selectTab(index);
}

void HomeScreen::stepTab(int step)
{
    const int count = VpnHomePageState::tabCount;
    // Adding count keeps the result non-negative. With 4 tabs, stepping back from tab 0 gives (0 −
    // 1 + 4) % 4 = 3, the last tab.
    selectTabByKey((m_context.controller.tabIndex() + step + count) % count);
}

void HomeScreen::refreshCurrentList()
{
    if (auto* page = dynamic_cast<TabPageKeys*>(m_pages->currentPage()); page && body() == Body::tabs) {
        page->refreshList();
    }
}

void HomeScreen::focusCurrentSearch()
{
    if (auto* page = dynamic_cast<TabPageKeys*>(m_pages->currentPage()); page && body() == Body::tabs) {
        page->focusSearch();
    }
}

void HomeScreen::announceSnackBar()
{
    // Nothing is announced when the queue has no current message.
    if (const std::optional<QString>& text = m_snackBars->current()) {
        m_announcer->announce(*text);
    }
}

void HomeScreen::refresh()
{
    const VpnHomePageState& controller = m_context.controller;
    // The announcer speaks only when m_status.next returns text for this combination of word,
    // connection and site.
    if (const std::optional<QString> said =
            m_status.next(controller.statusWord(), controller.connected(), controller.siteName())) {
        m_announcer->announce(*said);
    }
    m_header->setClearConfigShown(controller.hasConfiguration());
    m_header->tabBar().setCurrentIndex(controller.tabIndex());

    // Before initialization the pages are cleared, and the banner is left as it was, because the
    // tabs body is not shown.
    if (!controller.initialized()) {
        m_pages->clear();
        if (const std::optional<QString>& error = controller.initializationError()) {
            m_error->setError(*error, controller.pairingRejected());
            m_body->setCurrentWidget(m_error);
        } else {
            m_body->setCurrentWidget(m_loading);
        }
        return;
    }
    m_banner->setVisible(controller.showsReconnectBanner());
    m_banner->setConnecting(controller.connecting());
    m_body->setCurrentWidget(m_tabs);
    // After the switch above, so that only moves between tabs slide.
    m_pages->showTab(controller.tabIndex());
}

void HomeScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black goes first so that the glow's transparent outer ring shows black, not whatever lies
    // behind.
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect(), homeGlow(size()));
}

} // namespace halvex
