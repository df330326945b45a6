#pragma once

#include "screens/home/tab_pages.h"

#include <QWidget>

class QLabel;

namespace halvex {

class GlassCard;
class GradientButton;
class GradientText;
class ResyncTiles;
class ServerIndicator;
class StatusBadge;
class VpnTabState;

// The first tab: the connection's status card, the main button and the
// re-sync tiles; without a configuration the first import and a short note.
// While connected and in the foreground it checks the server's reachability.
class VpnTab final : public QWidget
{
    Q_OBJECT

public:
    explicit VpnTab(const TabPageContext& context, QWidget* parent = nullptr);
    ~VpnTab() override;

    VpnTabState& state() const { return *m_state; }

private:
    void refresh();
    void showServerCheck();
    void onMainButton();

    VpnHomePageState& m_controller;
    VpnTabState* m_state;
    bool m_mainButtonConnects = true;

    StatusBadge* m_badge;
    QLabel* m_statusWord;
    QWidget* m_noContactSection;
    QLabel* m_noContact;
    QWidget* m_siteSection;
    GradientText* m_siteName;
    QWidget* m_serverSection;
    ServerIndicator* m_indicator;
    GradientButton* m_mainButton;
    ResyncTiles* m_tiles;
    GradientButton* m_upload;
    GlassCard* m_gettingStarted;
};

} // namespace halvex
