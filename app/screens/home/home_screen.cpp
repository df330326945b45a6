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
#include "theme/progress_ring.h"

#include <QPainter>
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
    connect(m_header, &HomeHeader::clearConfigClicked, &controller, [&controller] { controller._clearConfig(); });
    connect(&m_header->tabBar(), &PillTabBar::tabClicked, this, &HomeScreen::selectTab);
    connect(m_error, &ErrorPanel::retryClicked, &controller, [&controller] { controller._retryInitialization(); });
    connect(m_error, &ErrorPanel::repairClicked, &controller, [&controller] { controller._repairServicePairing(); });
    connect(m_banner, &ReconnectBanner::reconnectClicked, &controller, [&controller] { controller._reconnect(); });
    refresh();
}

HomeScreen::~HomeScreen() = default;

HomeScreen::Body HomeScreen::body() const
{
    if (m_body->currentWidget() == m_tabs) {
        return Body::tabs;
    }
    return m_body->currentWidget() == m_error ? Body::error : Body::loading;
}

void HomeScreen::selectTab(int index)
{
    // A tap starts a move: the controller reloads the stored configuration.
    m_context.controller.setTabIndex(index, true);
}

void HomeScreen::refresh()
{
    const VpnHomePageState& controller = m_context.controller;
    m_header->setClearConfigShown(controller.hasConfiguration());
    m_header->tabBar().setCurrentIndex(controller.tabIndex());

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
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect(), homeGlow(size()));
}

} // namespace halvex
