#pragma once

#include "platform/tray_icon.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace halvex {

class DesktopNotifications;
class WindowControl;

// The tray icon, its tooltip and menu, and the notifications about the
// connection. It keeps a copy of the home page's connection state, redraws
// when that copy changes, notifies when the tunnel comes up or goes down, and
// turns menu clicks into the home page's actions. Every failure is logged
// through the log action and leaves the tray as it was; the next change
// rebuilds everything.
class TrayService final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* appName = "Halvex Cloud";
    static constexpr const char* iconPath = ":/assets/images/tray.png";
    static constexpr int iconPointSize = 18;
    // Gives the panel a moment after start before the icon is installed.
    static constexpr std::chrono::milliseconds defaultInitializeDelay{500};

    using Action = std::function<QCoro::Task<void>()>;
    using LogAction = std::function<void(const QString&)>;

    struct Actions
    {
        Action connect;
        Action disconnect;
        Action showWindow;
        Action quit;
        LogAction log;
    };

    struct State
    {
        bool hasConfiguration = false;
        bool connected = false;
        // Also set while disconnecting.
        bool connecting = false;
        QString site;
        QString status = QStringLiteral("Disconnected");

        friend bool operator==(const State&, const State&) = default;
    };

    TrayService(TrayIcon& icon,
                DesktopNotifications& notifications,
                WindowControl& window,
                Actions actions,
                State initial,
                QObject* parent = nullptr);

    void setInitializeDelay(std::chrono::milliseconds delay) { m_initializeDelay = delay; }

    QCoro::Task<void> initialize();
    void updateState(const State& state);
    QCoro::Task<void> updateTrayMenu();
    QCoro::Task<void> updateTrayIcon();
    QCoro::Task<void> showWindow();
    QCoro::Task<void> quitApp();
    void handleMenuItemClick(const TrayMenuEntry& entry);
    // A click reported by the icon: looked up in the menu installed last.
    void handleMenuItemKey(const QString& key);

    const State& state() const { return m_state; }
    bool notificationsReady() const { return m_notificationsReady; }
    // Whether the icon is in the panel: the window's only way back when hidden.
    bool iconShown() const { return m_iconShown; }
    const QList<TrayMenuEntry>& installedMenu() const { return m_installedMenu; }

    static QList<TrayMenuEntry> menuEntries(const State& state);
    static QString toolTip(const State& state);
    static QString toggleLabel(bool connecting, bool connected);

private:
    QCoro::Task<void> _initializeNotifications();
    QCoro::Task<void> _showSimpleNotification(QString title, QString body);
    void installIcon();
    QCoro::Task<void> showIconWhenTrayAppears();
    void log(const QString& line) const;
    static void start(QCoro::Task<void>&& task) { Q_UNUSED(task); }

    TrayIcon& m_icon;
    DesktopNotifications& m_notifications;
    WindowControl& m_window;
    Actions m_actions;
    State m_state;
    bool m_notificationsReady = false;
    bool m_iconShown = false;
    QMetaObject::Connection m_trayWatch;
    QList<TrayMenuEntry> m_installedMenu;
    std::chrono::milliseconds m_initializeDelay = defaultInitializeDelay;
};

} // namespace halvex
