#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace halvex {

// One entry of the tray's context menu. Clicks are reported by key;
// separators have none. A submenu holds its entries in `children`; the radio
// entries among them form one group, of which at most one is checked.
struct TrayMenuEntry
{
    enum class Type
    {
        Normal,
        Separator,
        Submenu
    };

    QString key;
    Type type = Type::Normal;
    QString label;
    bool enabled = true;
    bool radio = false;
    bool checked = false;
    QList<TrayMenuEntry> children;

    static TrayMenuEntry item(QString key, QString label, bool enabled = true)
    {
        return {std::move(key), Type::Normal, std::move(label), enabled, false, false, {}};
    }
    static TrayMenuEntry separator() { return {QString(), Type::Separator, QString(), false, false, false, {}}; }
    static TrayMenuEntry submenu(QString key, QString label, QList<TrayMenuEntry> children)
    {
        return {std::move(key), Type::Submenu, std::move(label), true, false, false, std::move(children)};
    }
    static TrayMenuEntry radioItem(QString key, QString label, bool checked)
    {
        return {std::move(key), Type::Normal, std::move(label), true, true, checked, {}};
    }

    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

// The icon in the panel's tray area with its tooltip and context menu.
// The setters throw an Error when the platform refuses them (no tray, an
// unreadable image).
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // `isTemplate` asks for a monochrome mask tinted by the panel, where the
    // platform has such a thing; `pointSize` is the icon's logical size. An
    // SVG image is drawn afresh for every size the panel asks for, and its
    // file name (without ".svg") is the name the icon has in the desktop's
    // icon theme, where the package installs it.
    virtual void setIcon(const QString& imagePath, bool isTemplate, int pointSize) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Replaces the menu whole. While the panel shows the menu or one of its
    // submenus, the platform may keep the open one until it closes, so that
    // nothing vanishes under the pointer.
    virtual void setContextMenu(const QList<TrayMenuEntry>& entries) = 0;
    // Opens the installed menu at the icon without raising the app.
    virtual void popUpContextMenu() = 0;
    // False while the session has no tray to show an icon in (a panel that
    // starts after the app); availableChanged() tells when that changes.
    virtual bool isAvailable() const = 0;

signals:
    void availableChanged();
    void leftButtonPressed();
    void rightButtonPressed();
    void menuItemClicked(const QString& key);
};

} // namespace halvex
