#include "services/tray_service.h"

#include "core/errors.h"
#include "core/pause.h"

#include "platform/desktop_notifications.h"
#include "platform/window_control.h"

#include <QPointer>

namespace halvex {

TrayService::TrayService(TrayIcon& icon,
                         DesktopNotifications& notifications,
                         WindowControl& window,
                         Actions actions,
                         State initial,
                         QObject* parent)
    : QObject(parent)
    , m_icon(icon)
    , m_notifications(notifications)
    , m_window(window)
    , m_actions(std::move(actions))
    , m_state(std::move(initial))
{
}

void TrayService::log(const QString& line) const
{
    if (m_actions.log) {
        m_actions.log(line);
    }
}

QString TrayService::toggleLabel(bool connecting, bool connected)
{
    if (connecting) {
        return connected ? QStringLiteral("Disconnecting...") : QStringLiteral("Connecting...");
    }
    return connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
}

QList<TrayMenuEntry> TrayService::menuEntries(const State& state)
{
    using Type = TrayMenuEntry::Type;
    QList<TrayMenuEntry> entries;
    entries.append({QStringLiteral("status"), Type::Normal, u"Status: " + state.status, false});
    if (!state.site.isEmpty()) {
        entries.append({QStringLiteral("site"), Type::Normal, u"Site: " + state.site, false});
    }
    entries.append(TrayMenuEntry::separator());
    if (state.hasConfiguration) {
        entries.append({QStringLiteral("toggle_connection"),
                        Type::Normal,
                        toggleLabel(state.connecting, state.connected),
                        !state.connecting});
    } else {
        entries.append({QStringLiteral("no_config"), Type::Normal, QStringLiteral("No configuration loaded"), false});
    }
    entries.append(TrayMenuEntry::separator());
    entries.append({QStringLiteral("show_window"), Type::Normal, QStringLiteral("Show Window"), true});
    entries.append({QStringLiteral("quit"), Type::Normal, QStringLiteral("Quit"), true});
    return entries;
}

QString TrayService::toolTip(const State& state)
{
    QString tip = u"Halvex Cloud - " + state.status;
    if (!state.site.isEmpty()) {
        tip += u" (" + state.site + u')';
    }
    return tip;
}

QCoro::Task<void> TrayService::initialize()
{
    QPointer<TrayService> self(this);
    co_await pauseFor(m_initializeDelay);
    if (!self) {
        co_return;
    }
    co_await _initializeNotifications();
    if (!self) {
        co_return;
    }
    // A panel that starts after the app (or restarts) gets the icon then.
    disconnect(m_trayWatch);
    m_trayWatch = connect(&m_icon, &TrayIcon::availableChanged, this, [this] {
        if (!m_icon.isAvailable()) {
            m_iconShown = false;
        } else if (!m_iconShown) {
            start(showIconWhenTrayAppears());
        }
    });
    try {
        installIcon();
    } catch (const std::exception& e) {
        log(u"Failed to initialize tray: " + errorText(e));
        co_return;
    }
    co_await updateTrayMenu();
    if (!self) {
        co_return;
    }
    log(QStringLiteral("System tray initialized"));
}

QCoro::Task<void> TrayService::showIconWhenTrayAppears()
{
    QPointer<TrayService> self(this);
    try {
        installIcon();
    } catch (const std::exception&) {
        co_return; // the next change of the tray tries again
    }
    co_await updateTrayMenu();
    if (self) {
        log(QStringLiteral("System tray initialized"));
    }
}

void TrayService::installIcon()
{
    try {
        m_icon.setIcon(QString::fromLatin1(iconPath), true, iconPointSize);
        m_iconShown = true;
    } catch (const std::exception& e) {
        log(u"Failed to set tray icon: " + errorText(e));
        throw;
    }
}

QCoro::Task<void> TrayService::_initializeNotifications()
{
    if (m_notificationsReady) {
        co_return;
    }
    QPointer<TrayService> self(this);
    try {
        co_await m_notifications.setUp(QString::fromLatin1(appName));
        if (!self) {
            co_return;
        }
        m_notificationsReady = true;
        log(QStringLiteral("Notifications initialized successfully"));
    } catch (const std::exception& e) {
        if (self) {
            log(u"Failed to initialize notifications: " + errorText(e));
        }
    }
}

void TrayService::updateState(const State& state)
{
    bool changed = false;
    if (state.connected != m_state.connected) {
        m_state.connected = state.connected;
        // The body names the site known so far: the new one is stored below.
        if (state.connected) {
            start(_showSimpleNotification(QStringLiteral("VPN Connected"),
                                          m_state.site.isEmpty() ? QStringLiteral("VPN connection established")
                                                                 : u"Connected to " + m_state.site));
        } else {
            start(_showSimpleNotification(QStringLiteral("VPN Disconnected"), QStringLiteral("VPN connection closed")));
        }
        changed = true;
    }
    if (state.connecting != m_state.connecting) {
        m_state.connecting = state.connecting;
        changed = true;
    }
    if (state.status != m_state.status) {
        m_state.status = state.status;
        changed = true;
    }
    if (state.site != m_state.site) {
        m_state.site = state.site;
        changed = true;
    }
    if (state.hasConfiguration != m_state.hasConfiguration) {
        m_state.hasConfiguration = state.hasConfiguration;
        changed = true;
    }
    if (changed) {
        start(updateTrayIcon());
        start(updateTrayMenu());
    }
}

QCoro::Task<void> TrayService::updateTrayIcon()
{
    try {
        installIcon();
        m_icon.setToolTip(toolTip(m_state));
    } catch (const std::exception& e) {
        log(u"Failed to update tray icon: " + errorText(e));
    }
    co_return;
}

QCoro::Task<void> TrayService::updateTrayMenu()
{
    try {
        const QList<TrayMenuEntry> entries = menuEntries(m_state);
        m_icon.setContextMenu(entries);
        m_installedMenu = entries;
    } catch (const std::exception& e) {
        log(u"Failed to update tray menu: " + errorText(e));
    }
    co_return;
}

QCoro::Task<void> TrayService::_showSimpleNotification(QString title, QString body)
{
    log(u"NOTIFICATION: " + title + u" - " + body);
    QPointer<TrayService> self(this);
    if (!m_notificationsReady) {
        co_await _initializeNotifications();
        if (!self) {
            co_return;
        }
    }
    try {
        DesktopNotifications::Reactions reactions;
        reactions.shown = [self, title] {
            if (self) {
                self->log(u"Notification shown: " + title);
            }
        };
        reactions.clicked = [self, title] {
            if (self) {
                self->log(u"Notification clicked: " + title);
                if (self->m_actions.showWindow) {
                    start(self->m_actions.showWindow());
                }
            }
        };
        reactions.closed = [self, title](const QString& reason) {
            if (self) {
                self->log(u"Notification closed: " + title + u" - " + reason);
            }
        };
        co_await m_notifications.show(title, body, std::move(reactions));
        if (self) {
            log(QStringLiteral("Notification shown successfully"));
        }
    } catch (const std::exception& e) {
        if (self) {
            log(u"Failed to show notification: " + errorText(e));
        }
    }
}

void TrayService::handleMenuItemKey(const QString& key)
{
    for (const TrayMenuEntry& entry : std::as_const(m_installedMenu)) {
        if (entry.type == TrayMenuEntry::Type::Normal && entry.key == key) {
            handleMenuItemClick(entry);
            return;
        }
    }
}

void TrayService::handleMenuItemClick(const TrayMenuEntry& entry)
{
    const Action* action = nullptr;
    if (entry.key == u"toggle_connection") {
        action = m_state.connected ? &m_actions.disconnect : &m_actions.connect;
    } else if (entry.key == u"show_window") {
        action = &m_actions.showWindow;
    } else if (entry.key == u"quit") {
        action = &m_actions.quit;
    }
    if (action && *action) {
        start((*action)());
    }
}

QCoro::Task<void> TrayService::showWindow()
{
    try {
        if (m_window.isMinimized()) {
            m_window.restore();
        }
        m_window.show();
        m_window.focus();
    } catch (const std::exception& e) {
        log(u"Failed to show window: " + errorText(e));
    }
    co_return;
}

QCoro::Task<void> TrayService::quitApp()
{
    try {
        m_window.destroy();
    } catch (const std::exception& e) {
        log(u"Error during app quit: " + errorText(e));
    }
    co_return;
}

} // namespace halvex
