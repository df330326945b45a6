#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace halvex {

// One entry of the tray's context menu. Clicks are reported by key;
// separators have none.
struct TrayMenuEntry
{
    enum class Type
    {
        Normal,
        Separator
    };

    QString key;
    Type type = Type::Normal;
    QString label;
    bool enabled = true;

    static TrayMenuEntry separator() { return {QString(), Type::Separator, QString(), false}; }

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
    // platform has such a thing; `pointSize` is the icon's logical size.
    virtual void setIcon(const QString& imagePath, bool isTemplate, int pointSize) = 0;
    virtual void setToolTip(const QString& text) = 0;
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
