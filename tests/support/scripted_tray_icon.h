#pragma once

#include "core/errors.h"

#include "platform/tray_icon.h"

namespace halvex::test {

// Stands in for the panel's tray, which does not exist offscreen: records
// what is installed and lets the test press the icon and click entries.
class ScriptedTrayIcon final : public TrayIcon
{
    Q_OBJECT

public:
    using TrayIcon::TrayIcon;

    bool available = true;
    bool failIcon = false;
    bool failMenu = false;
    int iconInstalls = 0;
    int menuPopUps = 0;
    QStringList toolTips;
    QList<QList<TrayMenuEntry>> menus;

    void setIcon(const QString& imagePath, bool isTemplate, int pointSize) override
    {
        if (failIcon || !available) {
            throw Exception(QStringLiteral("No system tray is available"));
        }
        Q_UNUSED(imagePath);
        Q_UNUSED(isTemplate);
        Q_UNUSED(pointSize);
        ++iconInstalls;
    }
    void setToolTip(const QString& text) override { toolTips.append(text); }
    void setContextMenu(const QList<TrayMenuEntry>& entries) override
    {
        if (failMenu) {
            throw Exception(QStringLiteral("menu refused"));
        }
        menus.append(entries);
    }
    void popUpContextMenu() override { ++menuPopUps; }
    bool isAvailable() const override { return available; }

    // The panel's tray comes (or goes) after the app started.
    void setAvailable(bool now)
    {
        available = now;
        emit availableChanged();
    }

    void pressLeft() { emit leftButtonPressed(); }
    void pressRight() { emit rightButtonPressed(); }
    void click(const QString& key) { emit menuItemClicked(key); }
};

} // namespace halvex::test
