/*
 * Builds the home header. The title row holds the white "Halvex " next to a gradient "Cloud" and
 * the clear-config icon button, and the pill tab bar sits beneath. The button click is re-emitted
 * as clearConfigClicked, and the owner decides through setClearConfigShown whether the button
 * appears.
 */
#include "screens/home/home_header.h"

#include "controller/vpn_home_page_state.h"

#include "screens/home/pill_tab_bar.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

namespace {

QList<PillTabBar::Tab> homeTabs()
{
    // The order is fixed: the controller treats index 2 as the Logs tab.
    QList<PillTabBar::Tab> tabs(VpnHomePageState::tabCount);
    tabs[VpnHomePageState::vpnTab] = {QStringLiteral("VPN"), MaterialIcon::vpnLock};
    tabs[VpnHomePageState::devicesTab] = {QStringLiteral("Devices"), MaterialIcon::devices};
    tabs[VpnHomePageState::logsTab] = {QStringLiteral("Logs"), MaterialIcon::article};
    tabs[VpnHomePageState::configTab] = {QStringLiteral("Config"), MaterialIcon::settings};
    return tabs;
}

} // namespace

HomeHeader::HomeHeader(QWidget* parent)
    : QWidget(parent)
    , m_clearConfig(new IconButton(MaterialIcon::deleteOutline, this))
    , m_tabBar(new PillTabBar(homeTabs(), this))
{
    setObjectName(QStringLiteral("homeHeader"));

    auto* titleRow = new QWidget(this);
    titleRow->setFixedHeight(titleRowHeight);
    auto* row = new QHBoxLayout(titleRow);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(0);
    // The trailing space is the only gap before "Cloud", because the row spacing is zero.
    auto* halvex = new QLabel(QStringLiteral("Halvex "), titleRow);
    halvex->setTextFormat(Qt::PlainText);
    halvex->setObjectName(QStringLiteral("headerTitle"));
    halvex->setFont(themeFont(TextStyle::headlineMedium));
    QPalette white = halvex->palette();
    white.setColor(QPalette::WindowText, palette::color(palette::white));
    halvex->setPalette(white);
    auto* cloud = new GradientText(QStringLiteral("Cloud"), TextStyle::headlineMedium, titleRow);
    cloud->setObjectName(QStringLiteral("headerTitleGradient"));
    row->addWidget(halvex);
    row->addWidget(cloud);
    // The stretch pushes the clear-config button to the right end of the row.
    row->addStretch();
    m_clearConfig->setObjectName(QStringLiteral("clearConfigButton"));
    m_clearConfig->setToolTip(QStringLiteral("Clear Config"));
    row->addWidget(m_clearConfig);
    connect(m_clearConfig, &IconButton::clicked, this, &HomeHeader::clearConfigClicked);

    m_tabBar->setObjectName(QStringLiteral("homeTabBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleRow);
    auto* barRow = new QHBoxLayout;
    // The tab bar gets margins on the top and the sides but none at the bottom, so it sits flush
    // with the content below.
    barRow->setContentsMargins(tabBarMargin, tabBarMargin, tabBarMargin, 0);
    barRow->addWidget(m_tabBar);
    column->addLayout(barRow);
}

void HomeHeader::setClearConfigShown(bool shown)
{
    m_clearConfig->setVisible(shown);
}

} // namespace halvex
