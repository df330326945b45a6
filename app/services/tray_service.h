#pragma once

#include "platform/tray_icon.h"
#include "services/tray_menu.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace halvex {

class DesktopNotifications;
class WindowControl;

// The tray icon, its tooltip and menu, and the notifications about the
// connection. It keeps a copy of the home page's state, redraws when that
// copy changes (at most about twice a second), notifies when the tunnel comes
// up or goes down, and turns menu clicks into the home page's actions. It
// never asks the service or the network for anything itself: the home page
// hands it everything it shows. Every failure is logged through the log
// action and leaves the tray as it was; the next change rebuilds everything.
class TrayService final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* appName = "Halvex Cloud";
    static constexpr int iconPointSize = 18;
    // Gives the panel a moment after start before the icon is installed.
    static constexpr std::chrono::milliseconds defaultInitializeDelay{500};
    // Changes closer together than this are drawn together: a panel
    // re-reads the whole menu on every change.
    static constexpr std::chrono::milliseconds defaultRedrawInterval{500};

    using Action = std::function<QCoro::Task<void>()>;
    using LogAction = std::function<void(const QString&)>;

    struct Actions
    {
        Action connect;
        Action disconnect;
        Action showWindow;
        Action quit;
        LogAction log;
        // Puts a text on the clipboard.
        std::function<void(const QString&)> copyText;
        // Chooses the exit node for the next connection (none: no exit node).
        std::function<QCoro::Task<void>(std::optional<QString>)> selectExitNode;
        Action reconnect;
        // Brings the window forward on its Devices tab.
        Action showDevices;
    };

    using State = TrayState;

    TrayService(TrayIcon& icon,
                DesktopNotifications& notifications,
                WindowControl& window,
                Actions actions,
                State initial,
                QObject* parent = nullptr);

    void setInitializeDelay(std::chrono::milliseconds delay) { m_initializeDelay = delay; }
    void setRedrawInterval(std::chrono::milliseconds interval) { m_redrawTimer.setInterval(interval); }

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

    static QList<TrayMenuEntry> menuEntries(const State& state) { return TrayMenu::entries(state); }
    static QString toolTip(const State& state) { return TrayMenu::toolTip(state); }
    static QString toggleLabel(bool connecting, bool connected) { return TrayMenu::toggleLabel(connecting, connected); }

private:
    struct NotificationAction
    {
        QString label;
        std::function<void()> run;
    };

    QCoro::Task<void> _initializeNotifications();
    QCoro::Task<void>
    _showSimpleNotification(QString title, QString body, std::optional<NotificationAction> action = std::nullopt);
    void installIcon();
    QCoro::Task<void> showIconWhenTrayAppears();
    void scheduleRedraw();
    void onRedrawTimer();
    void copyAddress(const QString& address, const QString& label);
    void chooseExitNode(std::optional<QString> node);
    const TrayMenuEntry* findEntry(const QList<TrayMenuEntry>& entries, const QString& key) const;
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
    // Runs for one redraw interval after each redraw; a change meanwhile
    // waits for it.
    QTimer m_redrawTimer;
    bool m_redrawPending = false;
};

} // namespace halvex
