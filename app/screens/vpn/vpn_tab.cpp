#include "screens/vpn/vpn_tab.h"

#include "controller/vpn_home_page_state.h"

#include "screens/vpn/main_button_look.h"
#include "screens/vpn/vpn_tab_parts.h"
#include "screens/vpn/vpn_tab_state.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/text_styles.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace halvex {

namespace {

QLabel* label(const QString& text, TextStyle style, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setFont(themeFont(style));
    QPalette p = result->palette();
    p.setColor(QPalette::WindowText, themeColor(style));
    result->setPalette(p);
    return result;
}

} // namespace

VpnTab::VpnTab(const TabPageContext& context, QWidget* parent)
    : QWidget(parent)
    , m_controller(context.controller)
    , m_state(new VpnTabState(
          context.pingRunner,
          [this] { return m_controller.configurationText(); },
          context.timings.serverCheckPeriod,
          context.ping,
          this))
{
    setObjectName(QStringLiteral("vpnTab"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(0);

    // 1. The status card.
    auto* card = new GlassCard(content);
    card->setObjectName(QStringLiteral("statusCard"));
    QVBoxLayout* cardColumn = card->contentLayout();
    m_badge = new StatusBadge(card);
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    cardColumn->addWidget(m_badge, 0, Qt::AlignHCenter);
    cardColumn->addSpacing(16);
    m_statusWord = label({}, TextStyle::headlineMedium, card);
    m_statusWord->setObjectName(QStringLiteral("statusWord"));
    m_statusWord->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(m_statusWord);
    // Connected, but the network does not answer: said apart from the status word.
    m_noContact = label(QStringLiteral("No contact with the network"), TextStyle::bodyMedium, card);
    m_noContact->setObjectName(QStringLiteral("noContactLine"));
    m_noContact->setAlignment(Qt::AlignCenter);
    m_noContact->setWordWrap(true);
    QFont warningFont = m_noContact->font();
    warningFont.setWeight(QFont::DemiBold);
    m_noContact->setFont(warningFont);
    QPalette warningColours = m_noContact->palette();
    warningColours.setColor(QPalette::WindowText, palette::color(palette::warning));
    m_noContact->setPalette(warningColours);
    m_noContact->setAccessibleName(m_noContact->text());
    cardColumn->addSpacing(4);
    cardColumn->addWidget(m_noContact);
    m_siteName = new GradientText({}, TextStyle::titleLarge, card);
    m_siteName->setObjectName(QStringLiteral("siteName"));
    m_siteName->setAlignment(Qt::AlignHCenter);
    cardColumn->addSpacing(4);
    cardColumn->addWidget(m_siteName);
    m_divider = new QWidget(card);
    m_divider->setObjectName(QStringLiteral("serverDivider"));
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    QPalette hairline = m_divider->palette();
    hairline.setColor(QPalette::Window, palette::color(palette::hairline));
    m_divider->setPalette(hairline);
    cardColumn->addSpacing(16);
    cardColumn->addWidget(m_divider);
    m_indicator = new ServerIndicator(card);
    cardColumn->addSpacing(12);
    cardColumn->addWidget(m_indicator);
    column->addWidget(card);
    column->addSpacing(24);

    // 2. The actions.
    m_mainButton = new GradientButton({}, content);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_mainButton);
    m_tiles = new ResyncTiles(content);
    column->addSpacing(16);
    column->addWidget(m_tiles);

    m_upload = new GradientButton(QStringLiteral("Upload Config File"), content);
    m_upload->setObjectName(QStringLiteral("uploadConfigButton"));
    m_upload->setIcon(MaterialIcon::fileUpload);
    m_upload->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_upload);
    m_gettingStarted = new GlassCard(content);
    m_gettingStarted->setObjectName(QStringLiteral("gettingStartedCard"));
    m_gettingStarted->setFillColor(palette::color(palette::faintFill));
    m_gettingStarted->contentLayout()->addWidget(
        label(QStringLiteral("Getting Started"), TextStyle::titleLarge, m_gettingStarted));
    m_gettingStarted->contentLayout()->addSpacing(8);
    auto* note =
        label(QStringLiteral("To connect, add a configuration from your Halvex Cloud server (see the VPN tab)"),
              TextStyle::bodyMedium,
              m_gettingStarted);
    note->setWordWrap(true);
    m_gettingStarted->contentLayout()->addWidget(note);
    column->addSpacing(16);
    column->addWidget(m_gettingStarted);
    column->addStretch();

    connect(m_mainButton, &GradientButton::clicked, this, &VpnTab::onMainButton);
    connect(&m_tiles->qrCode(), &ResyncTile::clicked, this, [this] { m_controller._resyncQR(); });
    connect(&m_tiles->file(), &ResyncTile::clicked, this, [this] { m_controller._resyncFile(); });
    connect(m_upload, &GradientButton::clicked, this, [this] { m_controller._uploadConfigFile(false); });
    connect(&m_controller, &VpnHomePageState::stateChanged, this, &VpnTab::refresh);
    connect(m_state, &VpnTabState::changed, this, &VpnTab::showServerCheck);

    // A window that is not in the foreground pings nothing.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_state->setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
        connect(gui, &QGuiApplication::applicationStateChanged, m_state, [this](Qt::ApplicationState state) {
            m_state->setApplicationActive(state == Qt::ApplicationActive);
        });
    }
    refresh();
}

VpnTab::~VpnTab() = default;

void VpnTab::onMainButton()
{
    // Neither action is awaited: the controller's state change redraws the tab.
    if (m_mainButtonConnects) {
        m_controller._connect();
    } else {
        m_controller._disconnect();
    }
}

void VpnTab::refresh()
{
    const bool connected = m_controller.connected();
    const bool held = m_controller.hasConfiguration();
    m_badge->setConnected(connected);
    m_statusWord->setText(m_controller.statusWord());
    m_noContact->setVisible(m_controller.noNetworkContact());
    m_siteName->setText(m_controller.siteName());
    m_siteName->setVisible(!m_controller.siteName().isEmpty());
    m_divider->setVisible(connected);
    m_indicator->setVisible(connected);

    const MainButtonLook look = mainButtonLook(connected, m_controller.connecting());
    m_mainButton->setText(look.label);
    m_mainButton->setIcon(look.icon);
    m_mainButtonConnects = look.connects;
    m_mainButton->setVisible(held);
    m_tiles->setVisible(held);
    m_upload->setVisible(!held);
    m_gettingStarted->setVisible(!held);

    m_state->setConnected(connected);
    showServerCheck();
}

void VpnTab::showServerCheck()
{
    m_indicator->setStatus(m_state->pingStatus(), m_state->latencyMs());
}

} // namespace halvex
