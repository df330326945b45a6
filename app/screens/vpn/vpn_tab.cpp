/*
 * Builds every widget of the VPN tab once in the constructor; after that the tab only shows, hides
 * and relabels them. refresh reads all of the tab's content from the controller on each of its
 * state changes and passes the connected flag on to the tab's VpnTabState. That state's changed
 * signal redraws only the server indicator. Buttons and tiles hand their clicks straight to the
 * controller and do not wait for a result. The application's foreground state is also fed to
 * VpnTabState, which gates its checks on it.
 */
#include "screens/vpn/vpn_tab.h"

#include "controller/vpn_home_page_state.h"

#include "screens/vpn/main_button_look.h"
#include "screens/vpn/vpn_tab_parts.h"
#include "screens/vpn/vpn_tab_state.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/layout_gap.h"
#include "theme/text_styles.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace halvex {

namespace {

// A plain-text label with the theme's font and colour for a text style; plain text keeps strings
// such as the controller's status word from being read as markup.
QLabel* label(const QString& text, TextStyle style, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(themeFont(style));
    QPalette p = result->palette();
    p.setColor(QPalette::WindowText, themeColor(style));
    result->setPalette(p);
    return result;
}

// A part of the tab that comes and goes with the gap above it: hidden, it
// takes no room at all.
QVBoxLayout* section(QWidget* box, int gapAbove)
{
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, gapAbove, 0, 0);
    // Zero spacing, so the section's only gaps are its top margin and any explicit addSpacing, as
    // in the server section.
    column->setSpacing(0);
    return column;
}

} // namespace

// The configuration lambda captures this and asks the controller afresh on every call; m_state is
// parented to the tab, so it is deleted with it.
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
    // The content keeps the viewport's width and scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: Tab goes to its controls, and it scrolls to them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* column = new QVBoxLayout(content);
    // 16 units on the sides and top, 24 at the bottom below the last visible part.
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
    // Starts empty; refresh fills it from the controller's status word.
    m_statusWord = label({}, TextStyle::headlineMedium, card);
    m_statusWord->setObjectName(QStringLiteral("statusWord"));
    m_statusWord->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(m_statusWord);
    // Connected, but the network does not answer: said apart from the status word.
    m_noContactSection = new QWidget(card);
    m_noContact = label(QStringLiteral("No contact with the network"), TextStyle::bodyMedium, m_noContactSection);
    m_noContact->setObjectName(QStringLiteral("noContactLine"));
    m_noContact->setAlignment(Qt::AlignCenter);
    m_noContact->setWordWrap(true);
    QFont warningFont = m_noContact->font();
    warningFont.setWeight(QFont::DemiBold);
    m_noContact->setFont(warningFont);
    QPalette warningColours = m_noContact->palette();
    warningColours.setColor(QPalette::WindowText, palette::color(palette::warning));
    m_noContact->setPalette(warningColours);
    // Screen readers get the same sentence that is shown.
    m_noContact->setAccessibleName(m_noContact->text());
    section(m_noContactSection, 4)->addWidget(m_noContact);
    cardColumn->addWidget(m_noContactSection);
    m_siteSection = new QWidget(card);
    // Empty until refresh; its section is hidden whenever the site name is empty.
    m_siteName = new GradientText({}, TextStyle::titleLarge, m_siteSection);
    m_siteName->setObjectName(QStringLiteral("siteName"));
    m_siteName->setAlignment(Qt::AlignHCenter);
    section(m_siteSection, 4)->addWidget(m_siteName);
    cardColumn->addWidget(m_siteSection);
    m_serverSection = new QWidget(card);
    m_serverSection->setObjectName(QStringLiteral("serverSection"));
    // A 16-unit gap above the divider, present only while connected, because refresh hides the
    // whole section otherwise.
    QVBoxLayout* serverColumn = section(m_serverSection, 16);
    auto* divider = new QWidget(m_serverSection);
    divider->setObjectName(QStringLiteral("serverDivider"));
    divider->setFixedHeight(1);
    // A one-unit-high widget filled with the hairline colour acts as the divider;
    // autoFillBackground is what makes it paint its Window colour.
    divider->setAutoFillBackground(true);
    QPalette hairline = divider->palette();
    hairline.setColor(QPalette::Window, palette::color(palette::hairline));
    divider->setPalette(hairline);
    serverColumn->addWidget(divider);
    serverColumn->addSpacing(12);
    m_indicator = new ServerIndicator(m_serverSection);
    serverColumn->addWidget(m_indicator);
    cardColumn->addWidget(m_serverSection);
    column->addWidget(card);
    column->addSpacing(24);

    // 2. The actions: with a configuration, or the first import without one.
    // Their gaps come and go with them; they stay children of the column, so
    // that their glow and shadow are not cut off.
    m_mainButton = new GradientButton({}, content);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_mainButton);
    m_tiles = new ResyncTiles(content);
    column->addWidget(new LayoutGap(16, *m_tiles, content));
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
    column->addWidget(new LayoutGap(16, *m_gettingStarted, content));
    column->addWidget(m_gettingStarted);
    // The trailing stretch keeps the parts at the top when they are shorter than the viewport.
    column->addStretch();

    connect(m_mainButton, &GradientButton::clicked, this, &VpnTab::onMainButton);
    connect(&m_tiles->qrCode(), &ResyncTile::clicked, this, [this] { m_controller._resyncQR(); });
    connect(&m_tiles->file(), &ResyncTile::clicked, this, [this] { m_controller._resyncFile(); });
    connect(m_upload, &GradientButton::clicked, this, [this] { m_controller._uploadConfigFile(false); });
    // Any controller state change redraws the whole tab, while a server-check change only redraws
    // the indicator.
    connect(&m_controller, &VpnHomePageState::stateChanged, this, &VpnTab::refresh);
    connect(m_state, &VpnTabState::changed, this, &VpnTab::showServerCheck);

    // A window that is not in the foreground pings nothing.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Set before the refresh below, so a tab created in the background does not start a check
        // when refresh passes in the connected flag.
        m_state->setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
        // m_state is the context object, so the connection is dropped when the state is deleted.
        connect(gui, &QGuiApplication::applicationStateChanged, m_state, [this](Qt::ApplicationState state) {
            m_state->setApplicationActive(state == Qt::ApplicationActive);
        });
    }
    // Brings the widgets in line with the controller and hands VpnTabState its first connected
    // flag, which starts the first check at once when connected and active.
    refresh();
}

VpnTab::~VpnTab() = default;

// Uses the choice stored at the last refresh, so a click does what the button showed at that
// moment.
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
    m_noContactSection->setVisible(m_controller.noNetworkContact());
    m_siteName->setText(m_controller.siteName());
    // An empty site name hides the site line together with its 4-unit gap.
    m_siteSection->setVisible(!m_controller.siteName().isEmpty());
    m_serverSection->setVisible(connected);

    // Example: connecting and not yet connected gives "Disconnect" with the hourglass and connects
    // false, so a click then calls _disconnect.
    const MainButtonLook look = mainButtonLook(connected, m_controller.connecting());
    m_mainButton->setText(look.label);
    m_mainButton->setIcon(look.icon);
    m_mainButtonConnects = look.connects;
    // With a configuration the main button and tiles are shown; without one, the upload button and
    // getting-started card are shown. The two pairs are never visible together.
    m_mainButton->setVisible(held);
    m_tiles->setVisible(held);
    m_upload->setVisible(!held);
    m_gettingStarted->setVisible(!held);

    // Passed on before the indicator is drawn: a disconnect clears the result and already emits
    // changed, and showServerCheck below also covers the case where the flag did not change.
    m_state->setConnected(connected);
    showServerCheck();
}

void VpnTab::showServerCheck()
{
    // Reads the state's current status and latency; the indicator chooses ring, dot and text from
    // them.
    m_indicator->setStatus(m_state->pingStatus(), m_state->latencyMs());
}

} // namespace halvex
