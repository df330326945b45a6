#pragma once

#include "platform/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

namespace halvex {

// The tray icon over QSystemTrayIcon, which uses the panel's
// StatusNotifierItem host where there is one and the XEmbed tray otherwise.
class QtTrayIcon final : public TrayIcon
{
    Q_OBJECT

public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    void setIcon(const QString& imagePath, bool isTemplate, int pointSize) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuEntry>& entries) override;
    void popUpContextMenu() override;
    bool isAvailable() const override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void checkAvailability();

    QSystemTrayIcon m_icon;
    // Qt reports no change of the tray's presence; it is looked at now and
    // then instead.
    QTimer m_availabilityCheck;
    bool m_available = false;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace halvex
