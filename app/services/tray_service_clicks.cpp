// What the tray's menu entries do when clicked.
#include "services/tray_service.h"

namespace halvex {

namespace {

// Reads the exit node out of a key that handleMenuItemClick has already matched: "exit_node:de-1"
// gives "de-1", and the none key gives no node.
std::optional<QString> exitNodeOfKey(const QString& key)
{
    if (key == TrayMenu::noExitNodeKey) {
        return std::nullopt;
    }
    return key.mid(TrayMenu::exitNodeKeyPrefix.size());
}

} // namespace

const TrayMenuEntry* TrayService::findEntry(const QList<TrayMenuEntry>& entries, const QString& key) const
{
    // Depth first: a submenu's children are searched before later siblings, and the first matching
    // Normal entry wins; the pointer refers into the given list, so it lasts only while that list
    // is unchanged.
    for (const TrayMenuEntry& entry : entries) {
        if (entry.type == TrayMenuEntry::Type::Submenu) {
            if (const TrayMenuEntry* inner = findEntry(entry.children, key)) {
                return inner;
            }
        } else if (entry.type == TrayMenuEntry::Type::Normal && entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

void TrayService::handleMenuItemKey(const QString& key)
{
    // A copy: the click may install a new menu.
    const TrayMenuEntry* found = findEntry(m_installedMenu, key);
    if (found) {
        handleMenuItemClick(TrayMenuEntry(*found));
    }
}

void TrayService::handleMenuItemClick(const TrayMenuEntry& entry)
{
    const QString& key = entry.key;
    // Address keys are checked first, then exit-node keys, then the fixed keys; a key matching
    // none, or an action left unset, does nothing.
    if (key == TrayMenu::thisDeviceKey) {
        copyAddress(m_state.deviceAddress, u"This device: " + m_state.deviceAddress);
        return;
    }
    if (key.startsWith(TrayMenu::deviceKeyPrefix)) {
        copyAddress(key.mid(TrayMenu::deviceKeyPrefix.size()), entry.label);
        return;
    }
    if (key == TrayMenu::noExitNodeKey || key.startsWith(TrayMenu::exitNodeKeyPrefix)) {
        chooseExitNode(exitNodeOfKey(key));
        return;
    }
    const Action* action = nullptr;
    if (key == u"toggle_connection") {
        // Chosen by connected alone: while a tunnel is still connecting, the toggle runs the
        // connect action.
        action = m_state.connected ? &m_actions.disconnect : &m_actions.connect;
    } else if (key == u"show_window") {
        action = &m_actions.showWindow;
    } else if (key == u"quit") {
        action = &m_actions.quit;
    } else if (key == TrayMenu::moreDevicesKey) {
        action = &m_actions.showDevices;
    }
    if (action && *action) {
        start((*action)());
    }
}

void TrayService::copyAddress(const QString& address, const QString& label)
{
    // Nothing is copied or announced for an empty address, such as this device's address before it
    // is known.
    if (address.isEmpty() || !m_actions.copyText) {
        return;
    }
    m_actions.copyText(address);
    start(_showSimpleNotification(QStringLiteral("Address copied"), label));
}

void TrayService::chooseExitNode(std::optional<QString> node)
{
    // Picking the node already chosen, including none when none is chosen, does nothing.
    if (node == m_state.exitNode || !m_actions.selectExitNode) {
        return;
    }
    start(m_actions.selectExitNode(node));
    // Disconnected, the choice is all there is to do: the next connection
    // uses it. A running tunnel keeps its route until it is made again.
    if (!m_state.connected && !m_state.connecting) {
        return;
    }
    const QString body = node ? u"Reconnect to route your traffic through " + *node + u'.'
                              : QStringLiteral("Reconnect to stop routing your traffic through an exit node.");
    // The notification offers a Reconnect button only when a reconnect action was given.
    std::optional<NotificationAction> reconnect;
    if (m_actions.reconnect) {
        reconnect = NotificationAction{QStringLiteral("Reconnect"), [this] {
                                           start(m_actions.reconnect());
                                       }};
    }
    start(_showSimpleNotification(QStringLiteral("Exit node changed"), body, reconnect));
}

} // namespace halvex
