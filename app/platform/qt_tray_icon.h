#pragma once

#include "platform/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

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

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace halvex
