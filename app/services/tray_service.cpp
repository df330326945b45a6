/*
 * Keeps the tray in step with a copied connection state: initialize waits, sets up notifications,
 * watches the panel's availability and installs icon and menu; updateState takes over changed
 * members, notifies when the connected flag flips and asks for a redraw. Redraws rebuild icon,
 * tooltip and menu from the whole state, throttled by a single-shot timer, and keep the installed
 * menu for click lookup. Coroutines hold a QPointer to the service and stop after any await that
 * finds it gone; failures are logged and leave the previous icon or menu in place.
 */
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
    // Single-shot and started only by scheduleRedraw: it marks one interval after a redraw, during
    // which further changes wait.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(defaultRedrawInterval);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrayService::onRedrawTimer);
}

void TrayService::log(const QString& line) const
{
    if (m_actions.log) {
        m_actions.log(line);
    }
}

QCoro::Task<void> TrayService::initialize()
{
    // Checked after each await, since the service may be destroyed while this coroutine is
    // suspended.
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
    // The old connection is dropped first so a second initialize leaves one handler, not two. When
    // the panel goes away the icon counts as not shown, so its return installs the icon again.
    m_trayWatch = connect(&m_icon, &TrayIcon::availableChanged, this, [this] {
        if (!m_icon.isAvailable()) {
            m_iconShown = false;
        } else if (!m_iconShown) {
            start(showIconWhenTrayAppears());
        }
    });
    try {
        // On failure the tray stays without icon and menu until the panel's availability next
        // changes to available, which the watch above handles.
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
    // m_iconShown is set only when setIcon returned; the exception is passed on so each caller
    // decides whether to go on.
    try {
        m_icon.setIcon(TrayMenu::iconPath(TrayMenu::iconKind(m_state)), true, iconPointSize);
        m_iconShown = true;
    } catch (const std::exception& e) {
        log(u"Failed to set tray icon: " + errorText(e));
        throw;
    }
}

QCoro::Task<void> TrayService::_initializeNotifications()
{
    // Set only after setUp succeeds, so a failed setup is tried again by the next notification.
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
    // The network's part of the menu changes nothing that notifies.
    if (state != m_state) {
        m_state = state;
        changed = true;
    }
    if (changed) {
        scheduleRedraw();
    }
}

void TrayService::scheduleRedraw()
{
    // The first change draws at once and starts the timer; later ones within the interval only
    // mark a redraw pending. With 500 ms and changes at 0, 100 and 200 ms, the tray draws at 0 ms
    // and again at 500 ms with the state as of 200 ms.
    if (m_redrawTimer.isActive()) {
        m_redrawPending = true;
        return;
    }
    start(updateTrayIcon());
    start(updateTrayMenu());
    m_redrawTimer.start();
}

void TrayService::onRedrawTimer()
{
    // With nothing pending the timer lapses, so the next change draws at once.
    if (m_redrawPending) {
        m_redrawPending = false;
        scheduleRedraw();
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
        // Stored only after the panel took the menu, so key lookups match the menu last installed.
        m_installedMenu = entries;
    } catch (const std::exception& e) {
        log(u"Failed to update tray menu: " + errorText(e));
    }
    co_return;
}

QCoro::Task<void>
TrayService::_showSimpleNotification(QString title, QString body, std::optional<NotificationAction> action)
{
    log(u"NOTIFICATION: " + title + u" - " + body);
    QPointer<TrayService> self(this);
    // A notification sent before setup succeeded tries setup again; even if that fails, show is
    // still attempted and its error logged.
    if (!m_notificationsReady) {
        co_await _initializeNotifications();
        if (!self) {
            co_return;
        }
    }
    try {
        DesktopNotifications::Reactions reactions;
        // Every reaction holds the QPointer and its own copy of the title, so one arriving after
        // the service is gone does nothing.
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
        if (action) {
            reactions.actionLabel = action->label;
            reactions.action = [self, title, run = action->run] {
                if (self) {
                    self->log(u"Notification action: " + title);
                    run();
                }
            };
        }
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
