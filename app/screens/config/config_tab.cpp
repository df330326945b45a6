/*
 * Builds the Config tab's widgets once, then keeps them in step with the controller. Every
 * stateChanged runs refresh, which resets the switches, visibility, the document view and the
 * version line. Every ConfigTabState change runs refreshExitNodes. User actions only call
 * controller methods, and their effect comes back through stateChanged. Remembered values (the
 * shown text, the offered nodes, whether a configuration was held) let refresh skip work that
 * would disturb the user, and let it notice a newly arrived configuration so that it starts a
 * background device fetch.
 */
#include "screens/config/config_tab.h"

#include "controller/vpn_home_page_state.h"

#include "platform/auto_start_wording.h"
#include "screens/config/config_tab_state.h"
#include "services/version_service.h"
#include "theme/busy_switch.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/halvex_palette.h"
#include "theme/material_icons.h"
#include "theme/progress_ring.h"
#include "theme/text_styles.h"
#include "theme/toggle_switch.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace halvex {

namespace {

// Builds a wrapping label in a theme style's font and colour. The plain-text format keeps
// characters in titles or lines from being taken as rich-text markup.
QLabel* styled(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(style));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, themeColor(style));
    label->setPalette(p);
    label->setWordWrap(true);
    return label;
}

// A setting: its title and explanation, and the control at the trailing end.
QWidget* settingRow(const QString& title, const QString& line, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styled(title, TextStyle::titleMedium, row));
    texts->addWidget(styled(line, TextStyle::bodySmall, row));
    // Stretch 1 gives the texts all spare width, so the control keeps its own size at the trailing
    // edge.
    layout->addLayout(texts, 1);
    // The shown callers create their controls without a parent; reparenting here ties each
    // control's lifetime to its row.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The badge shown in the document card without a configuration.
class SettingsBadge final : public QWidget
{
public:
    explicit SettingsBadge(QWidget* parent)
        : QWidget(parent)
    {
        // The fixed size is what the vertical layout centres.
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one-unit inset keeps the antialiased edge of the circle inside the widget's bounds.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::accentGradient(circle));
        painter.drawEllipse(circle);
        // The 20-unit inset leaves a 30-unit glyph in the 70-unit circle.
        IconGlyphs::standard().paint(
            painter, circle.adjusted(20, 20, -20, -20), MaterialIcon::settings, palette::color(palette::white));
    }
};

// Labels the drop-down's first entry, whose data is a null QVariant. Choosing it saves no exit
// node.
QString noneEntry()
{
    return QStringLiteral("None");
}

} // namespace

ConfigTab::ConfigTab(const TabPageContext& context, QWidget* parent)
    : QWidget(parent)
    , m_controller(context.controller)
    , m_state(new ConfigTabState(context.natsFetch, this))
{
    setObjectName(QStringLiteral("configTab"));
    auto* scroll = new QScrollArea(this);
    // Resizable content follows the viewport's width, so the cards and wrapped labels never need
    // horizontal scrolling.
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
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    // Both builders store member pointers that refresh uses, so they must run before the refresh
    // call below.
    column->addWidget(_buildAutoConnectSection(content));
    column->addWidget(_buildExitNodeSection(content));

    // The copy row.
    auto* copyRow = new QHBoxLayout;
    m_copy = new GradientButton(QStringLiteral("Copy Config"), content);
    m_copy->setObjectName(QStringLiteral("copyConfigButton"));
    m_copy->setSecondary(true);
    m_copy->setIcon(MaterialIcon::contentCopy);
    // Stays empty until refresh fills in the count.
    m_lineCount = styled({}, TextStyle::bodySmall, content);
    m_lineCount->setObjectName(QStringLiteral("configLineCount"));
    m_lineCount->setWordWrap(false);
    copyRow->addWidget(m_copy);
    copyRow->addStretch();
    copyRow->addWidget(m_lineCount);
    column->addLayout(copyRow);

    // The document card.
    auto* documentCard = new GlassCard(content);
    documentCard->setObjectName(QStringLiteral("configDocumentCard"));
    // Keeps the card tall enough for the empty-state badge and texts.
    documentCard->setMinimumHeight(400);
    // Index 0 is the empty state and index 1 is the text view. refresh picks between them by
    // index, so the order of the two addWidget calls further down matters.
    m_document = new QStackedWidget(documentCard);
    auto* empty = new QWidget(m_document);
    empty->setObjectName(QStringLiteral("noConfiguration"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new SettingsBadge(empty), 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(16);
    auto* emptyTitle = styled(QStringLiteral("No Configuration"), TextStyle::titleLarge, empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addSpacing(8);
    auto* emptyText = styled(QStringLiteral("Upload a config file or scan a QR code\nto view your configuration here"),
                             TextStyle::bodyMedium,
                             empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    m_documentText = new QTextEdit(m_document);
    m_documentText->setObjectName(QStringLiteral("configDocument"));
    m_documentText->setReadOnly(true);
    // Selectable but not editable, so the document can be copied piecewise yet never changed here.
    m_documentText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Configuration lines are not wrapped; long ones scroll sideways inside the text view.
    m_documentText->setLineWrapMode(QTextEdit::NoWrap);
    m_documentText->setAccessibleName(QStringLiteral("Configuration document"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(pointsForUnits(12));
    m_documentText->setFont(mono);
    QPalette dim = m_documentText->palette();
    dim.setColor(QPalette::Text, palette::color(palette::white70));
    m_documentText->setPalette(dim);
    m_document->addWidget(empty);
    m_document->addWidget(m_documentText);
    documentCard->contentLayout()->addWidget(m_document);
    column->addWidget(documentCard, 1);

    m_version = styled({}, TextStyle::bodySmall, content);
    m_version->setObjectName(QStringLiteral("versionLine"));
    m_version->setAlignment(Qt::AlignCenter);
    column->addWidget(m_version);

    // The copy goes through the controller and does not use the masked text shown in the view.
    connect(m_copy, &GradientButton::clicked, this, [this] { m_controller._copyConfigToClipboard(); });
    connect(&m_controller, &VpnHomePageState::stateChanged, this, &ConfigTab::refresh);
    connect(m_state, &ConfigTabState::changed, this, &ConfigTab::refreshExitNodes);

    // Seeding this before refresh stops that first refresh from counting an existing configuration
    // as new. Exactly one fetch is then asked for by the following line, and it returns at once
    // when there is no configuration.
    m_hadConfiguration = m_controller.hasConfiguration();
    refresh();
    m_state->_fetchAndApplyPublicDevices(m_controller.configurationText());
}

ConfigTab::~ConfigTab() = default;

void ConfigTab::refreshList()
{
    // The state's fetching flag keeps a second fetch from starting.
    m_state->_fetchAndApplyPublicDevices(m_controller.configurationText());
}

QWidget* ConfigTab::_buildAutoConnectSection(QWidget* parent)
{
    auto* card = new GlassCard(parent);
    card->setObjectName(QStringLiteral("startupSettingsCard"));
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(styled(QStringLiteral("Startup Settings"), TextStyle::titleLarge, card));
    column->addSpacing(16);

    const QString autoConnectTitle = QStringLiteral("Auto-connect on startup");
    const QString autoConnectLine = QStringLiteral("Automatically connect to VPN when the service starts");
    // The title and line are also passed to the switch itself, besides the row's labels.
    m_autoConnect = new BusySwitch(autoConnectTitle, autoConnectLine);
    m_autoConnect->toggle().setObjectName(QStringLiteral("autoConnectSwitch"));
    m_autoConnect->ring().setObjectName(QStringLiteral("autoConnectBusy"));
    column->addWidget(settingRow(autoConnectTitle, autoConnectLine, m_autoConnect, card));
    column->addSpacing(16);

    // The title and explanation for starting with the system come from the platform layer.
    const AutoStartWording wording = autoStartWording();
    m_autoStart = new BusySwitch(wording.title, wording.line);
    m_autoStart->toggle().setObjectName(QStringLiteral("autoStartSwitch"));
    m_autoStart->ring().setObjectName(QStringLiteral("autoStartBusy"));
    column->addWidget(settingRow(wording.title, wording.line, m_autoStart, card));

    // The switch only reports the user's wish. Its shown state and busy ring are set back from the
    // controller in refresh.
    connect(m_autoConnect, &BusySwitch::switched, this, [this](bool value) { m_controller._toggleAutoConnect(value); });
    connect(m_autoStart, &BusySwitch::switched, this, [this](bool value) { m_controller._toggleAutoStart(value); });
    return card;
}

QWidget* ConfigTab::_buildExitNodeSection(QWidget* parent)
{
    // Kept as a member so that refresh can hide the whole card while no configuration is held.
    m_vpnSettings = new GlassCard(parent);
    m_vpnSettings->setObjectName(QStringLiteral("vpnSettingsCard"));
    QVBoxLayout* column = m_vpnSettings->contentLayout();
    column->addWidget(styled(QStringLiteral("VPN Settings"), TextStyle::titleLarge, m_vpnSettings));
    column->addSpacing(4);
    column->addWidget(
        styled(QStringLiteral("Changes require reconnection to apply"), TextStyle::bodySmall, m_vpnSettings));
    column->addSpacing(16);

    const QString relaysLine = QStringLiteral("Enable relay servers for improved connectivity in restricted networks");
    m_useRelays = new ToggleSwitch;
    m_useRelays->setObjectName(QStringLiteral("useRelaysSwitch"));
    m_useRelays->setAccessibleName(QStringLiteral("Use Relays"));
    m_useRelays->setAccessibleDescription(relaysLine);
    column->addWidget(settingRow(QStringLiteral("Use Relays"), relaysLine, m_useRelays, m_vpnSettings));
    column->addSpacing(16);

    QLabel* exitNodeTitle = styled(QStringLiteral("Select Exit Node"), TextStyle::titleMedium, m_vpnSettings);
    column->addWidget(exitNodeTitle);
    column->addSpacing(2);
    const QString exitNodeLine =
        QStringLiteral("Choose which server to use as your VPN exit node. If you select "
                       "\"None\", only the traffic to the server will be routed through the VPN.");
    column->addWidget(styled(exitNodeLine, TextStyle::bodySmall, m_vpnSettings));
    column->addSpacing(12);
    m_exitNode = new QComboBox(m_vpnSettings);
    m_exitNode->setObjectName(QStringLiteral("exitNodeDropDown"));
    m_exitNode->setAccessibleName(QStringLiteral("Select Exit Node"));
    // On Linux a drop-down's name is its current entry: the title labels it.
    exitNodeTitle->setBuddy(m_exitNode);
    m_exitNode->setAccessibleDescription(exitNodeLine);
    m_exitNode->setCursor(Qt::PointingHandCursor);
    m_exitNode->setFont(themeFont(TextStyle::bodyMedium));
    // The focus ring is a brighter, thicker border; the padding gives back
    // the extra unit so that nothing moves.
    m_exitNode->setStyleSheet(QStringLiteral(
        "QComboBox { background: rgba(255, 255, 255, 20); border: 1px solid rgba(255, 255, 255, 26);"
        " border-radius: 8px; padding: 10px 12px; color: white; }"
        "QComboBox:focus { border: 2px solid rgba(255, 255, 255, 230); padding: 9px 11px; }"
        "QComboBox[stale=\"true\"] { color: rgba(255, 255, 255, 153); }"
        "QComboBox::drop-down { border: none; width: 24px; }"
        "QComboBox QAbstractItemView { background: #1a1020; color: white; border: 1px solid rgba(255, 255, 255, 26);"
        " selection-background-color: rgba(255, 100, 200, 80); outline: none; }"));
    column->addWidget(m_exitNode);
    connect(m_useRelays, &ToggleSwitch::switched, this, [this](bool value) { m_controller._toggleUseRelays(value); });
    // activated fires only for the user's choices, not for the programmatic setCurrentIndex in
    // refreshExitNodes. The null data of the "None" entry becomes no saved exit node.
    connect(m_exitNode, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_exitNode->itemData(index);
        m_controller._saveExitNodeSetting(value.isNull() ? std::nullopt : std::optional(value.toString()));
    });
    return m_vpnSettings;
}

void ConfigTab::refresh()
{
    // A reference to the controller's value; it is read only within this call.
    const std::optional<QString>& text = m_controller.configurationText();
    const bool held = text.has_value();

    m_autoConnect->setOn(m_controller.autoConnect());
    m_autoConnect->setBusy(m_controller.autoConnectBusy());
    m_autoStart->setOn(m_controller.autoStart());
    m_autoStart->setBusy(m_controller.autoStartBusy());

    // Without a configuration there is nothing to relay or route through, so the whole VPN card is
    // hidden.
    m_vpnSettings->setVisible(held);
    m_useRelays->setOn(m_controller.useRelays());
    refreshExitNodes();

    m_copy->setEnabled(held);
    m_lineCount->setVisible(held);
    if (held) {
        m_lineCount->setText(QString::number(ConfigTabState::lineCount(*text)) + QStringLiteral(" lines"));
    }
    // The text is reloaded only when it changes. setPlainText on every state change would drop the
    // reader's selection and scroll position.
    if (text != m_shownText) {
        m_shownText = text;
        m_document->setCurrentIndex(held ? 1 : 0);
        // The view shows the formatted text with its secrets masked, or an empty text with the
        // placeholder page in front.
        m_documentText->setPlainText(held ? ConfigTabState::_formatJsonConfig(*text) : QString());
        // Line height 1.4.
        QTextCursor cursor(m_documentText->document());
        // The line height is set on every block after setPlainText, because the new text arrives
        // as new blocks without it.
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(spacing);
    }
    refreshVersion();

    // A configuration that just arrived gets its devices fetched.
    if (held && !m_hadConfiguration) {
        m_state->_fetchAndApplyPublicDevices(text);
    }
    // Recorded after the check above, so a later refresh with the same configuration starts no
    // second fetch.
    m_hadConfiguration = held;
}

void ConfigTab::refreshExitNodes()
{
    // Without a configuration the card is hidden, and the last entries are kept as they are.
    if (!m_controller.hasConfiguration()) {
        return;
    }
    const QStringList nodes = m_state->_extractExitNodes(m_controller.configurationText());
    const std::optional<QString>& selected = m_controller.selectedExitNode();
    // Blocks the drop-down's signals while it is refilled and reselected, so no listener sees
    // these programmatic changes.
    const QSignalBlocker quiet(m_exitNode);
    // Refilled only when the entries change: a refill would reset the list
    // under a user who has it open and is choosing.
    if (nodes != m_offeredExitNodes || m_exitNode->count() == 0) {
        m_offeredExitNodes = nodes;
        m_exitNode->clear();
        m_exitNode->addItem(noneEntry(), QVariant());
        for (const QString& node : nodes) {
            // Each entry's text and data are both the node's name; its data is what findData
            // matches and what is saved.
            m_exitNode->addItem(node, node);
        }
    }
    // No saved choice selects "None" at index 0. A saved name that is not offered gives -1 from
    // findData, which also shows "None".
    const int match = selected ? m_exitNode->findData(*selected) : 0;
    const int shown = match >= 0 ? match : 0;
    if (m_exitNode->currentIndex() != shown) {
        m_exitNode->setCurrentIndex(shown);
    }
    // A choice that matches no entry shows "None", dimmed.
    const bool stale = selected && match < 0;
    if (m_exitNode->property("stale").toBool() != stale) {
        m_exitNode->setProperty("stale", stale);
        // A stylesheet property selector is only evaluated again after unpolish and polish, so
        // that is done only when the flag changes.
        m_exitNode->style()->unpolish(m_exitNode);
        m_exitNode->style()->polish(m_exitNode);
    }

    // Nothing left to choose from while a choice is held: clear it once the
    // screen is drawn.
    if (nodes.isEmpty() && selected && !m_staleChoiceClearing) {
        // The flag keeps repeated refreshes from queuing more than one clearing timer before it
        // fires.
        m_staleChoiceClearing = true;
        // The zero-delay timer runs after the current event is handled. The choice is checked
        // again because it may already be gone by then. Saving nullopt raises stateChanged again,
        // and that pass finds no choice, so it does not loop.
        QTimer::singleShot(0, this, [this] {
            m_staleChoiceClearing = false;
            if (m_controller.selectedExitNode()) {
                m_controller._saveExitNodeSetting(std::nullopt);
            }
        });
    }
}

void ConfigTab::refreshVersion()
{
    // The placeholder text is set only while the label is empty, so later refreshes keep the
    // version already received.
    if (m_version->text().isEmpty()) {
        m_version->setText(QStringLiteral("Halvex Cloud v0.0.0"));
    }
    // Asked anew at every rebuild; applied only if the tab is still there.
    [](QPointer<QLabel> label) -> QCoro::Task<void> {
        const QString version = co_await VersionService::getCurrentVersion();
        if (label) {
            label->setText(QStringLiteral("Halvex Cloud v") + version);
        }
    }(m_version);
}

} // namespace halvex
