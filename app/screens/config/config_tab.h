#pragma once

#include "screens/home/tab_page_keys.h"
#include "screens/home/tab_pages.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTextEdit;

namespace halvex {

class BusySwitch;
class ConfigTabState;
class GlassCard;
class GradientButton;
class ToggleSwitch;

// The fourth tab: the startup switches, the relays switch and the exit node,
// the stored document with its copy action, and the app's version. When it
// opens with a configuration it quietly fetches the device list, which
// refreshes the exit nodes it offers; F5 fetches them again.
class ConfigTab final : public QWidget, public TabPageKeys
{
    Q_OBJECT

public:
    explicit ConfigTab(const TabPageContext& context, QWidget* parent = nullptr);
    ~ConfigTab() override;

    ConfigTabState& state() const { return *m_state; }

    void refreshList() override;

private:
    void refresh();
    void refreshExitNodes();
    void refreshVersion();
    QWidget* _buildAutoConnectSection(QWidget* parent);
    QWidget* _buildExitNodeSection(QWidget* parent);

    VpnHomePageState& m_controller;
    ConfigTabState* m_state;
    std::optional<QString> m_shownText;
    bool m_hadConfiguration = false;
    bool m_staleChoiceClearing = false;

    BusySwitch* m_autoConnect = nullptr;
    BusySwitch* m_autoStart = nullptr;
    GlassCard* m_vpnSettings = nullptr;
    ToggleSwitch* m_useRelays = nullptr;
    QComboBox* m_exitNode = nullptr;
    // The exit nodes the drop-down holds now.
    QStringList m_offeredExitNodes;
    GradientButton* m_copy = nullptr;
    QLabel* m_lineCount = nullptr;
    QStackedWidget* m_document = nullptr;
    QTextEdit* m_documentText = nullptr;
    QLabel* m_version = nullptr;
};

} // namespace halvex
