#pragma once

#include "platform/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

namespace halvex {

// The tray icon over QSystemTrayIcon, which uses the panel's
// StatusNotifierItem host where there is one and the XEmbed tray otherwise.
class QtTrayIcon final : public TrayIcon
{
    Q_OBJECT

public:
    // A panel that reports a menu opened but never closed must not hold the
    // menu back for ever.
    static constexpr std::chrono::seconds openMenuPatience{15};

    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    void setIcon(const QString& imagePath, bool isTemplate, int pointSize) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuEntry>& entries) override;
    void popUpContextMenu() override;
    bool isAvailable() const override;

    // The icon for an image as this tray draws it: SVG files at every size
    // asked for, other images as they are.
    static QIcon iconFor(const QString& imagePath);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void checkAvailability();
    void installMenu(const QList<TrayMenuEntry>& entries);
    void watchOpening(QMenu* menu);
    void fillMenu(QMenu* menu, const QList<TrayMenuEntry>& entries);
    void onMenuShown();
    void onMenuHidden();
    void installPendingMenu();

    QSystemTrayIcon m_icon;
    // Qt reports no change of the tray's presence; it is looked at now and
    // then instead.
    QTimer m_availabilityCheck;
    bool m_available = false;
    std::unique_ptr<QMenu> m_menu;
    // Menus of the installed tree that the panel shows now; while any is
    // open, a new menu waits.
    int m_openMenus = 0;
    std::optional<QList<TrayMenuEntry>> m_pendingMenu;
    QTimer m_pendingLimit;
};

} // namespace halvex
