/*
 * Shows desktop notifications through the freedesktop notification service on D-Bus and routes
 * clicks, button presses and closings back to the caller's reactions. setUp comes first: it checks
 * that a server answers, subscribes to the ActionInvoked and NotificationClosed signals and stores
 * the app name. show sends Notify and keeps the reactions under the id the server returns. The two
 * slots look the reactions up by that id, and a closing removes the entry. Every call waits
 * through replyOf, which the program's end can cut short.
 */
#include "platform/dbus_notifications.h"

#include "core/errors.h"
#include "core/pending_work.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace halvex {

namespace {

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DBusNotifications::serviceName),
                                          QString::fromLatin1(DBusNotifications::objectPath),
                                          QString::fromLatin1(DBusNotifications::interfaceName),
                                          method);
}

// The reply of an asynchronous call, once it is there.
QCoro::Task<QDBusMessage> replyOf(QDBusPendingCall call)
{
    // The watcher's finished signal also ends the wait on cancellation. isFinished is checked
    // first because a reply that has already arrived emits nothing more.
    QDBusPendingCallWatcher watcher(call);
    // A call cannot be taken back; ending the program stops waiting for it.
    const PendingOperation pending([&watcher] { Q_EMIT watcher.finished(&watcher); });
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    // When the wait was cancelled this throws, rather than returning a reply that never came.
    pending.throwIfCancelled();
    co_return watcher.reply();
}

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject* parent)
    : DesktopNotifications(parent)
    , m_bus(std::move(bus))
{
}

// Reason numbers outside 1 to 3 all read as "undefined".
QString DBusNotifications::closeReasonText(uint reason)
{
    switch (reason) {
    case 1:
        return QStringLiteral("expired");
    case 2:
        return QStringLiteral("dismissed by the user");
    case 3:
        return QStringLiteral("closed by the app");
    default:
        return QStringLiteral("undefined");
    }
}

QCoro::Task<void> DBusNotifications::setUp(QString appName)
{
    if (!m_bus.isConnected()) {
        throw Exception(QStringLiteral("No session bus"));
    }
    // The object may be destroyed while the call is awaited. In that case it returns without
    // touching any member.
    QPointer<DBusNotifications> self(this);
    // Asking the server who it is proves that one is there.
    const QDBusMessage reply = co_await replyOf(m_bus.asyncCall(methodCall(QStringLiteral("GetServerInformation"))));
    if (!self) {
        co_return;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw Exception(reply.errorMessage());
    }
    // Subscribes only once. If either connect fails, m_listening stays false and a later setUp
    // connects again.
    if (!m_listening) {
        const QString service = QString::fromLatin1(serviceName);
        const QString path = QString::fromLatin1(objectPath);
        const QString interface = QString::fromLatin1(interfaceName);
        const bool invoked = m_bus.connect(
            service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        const bool closed = m_bus.connect(service,
                                          path,
                                          interface,
                                          QStringLiteral("NotificationClosed"),
                                          this,
                                          SLOT(onNotificationClosed(uint, uint)));
        m_listening = invoked && closed;
    }
    m_appName = std::move(appName);
}

QCoro::Task<void> DBusNotifications::show(QString title, QString body, Reactions reactions)
{
    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Actions come in key and label pairs. The default action is always present so that a click is
    // reported; the button is added only when both a label and a handler are given.
    QStringList actions{QString::fromLatin1(defaultActionKey), QStringLiteral("Open")};
    if (reactions.action && !reactions.actionLabel.isEmpty()) {
        actions << QString::fromLatin1(buttonActionKey) << reactions.actionLabel;
    }
    // Notify takes the app name, replaces id 0 (a new notification), an empty icon, summary, body,
    // actions, hints and expire timeout -1 (the server's default).
    message << m_appName << uint(0) << QString() << title << body << actions << hints << int(-1);

    QPointer<DBusNotifications> self(this);
    const QDBusPendingReply<uint> reply = co_await replyOf(m_bus.asyncCall(message));
    if (!self) {
        co_return;
    }
    if (reply.isError()) {
        throw Exception(reply.error().message());
    }
    // `shown` runs only after the server has accepted the notification and returned its id.
    if (reactions.shown) {
        reactions.shown();
    }
    m_pending.insert(reply.value(), std::move(reactions));
}

void DBusNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    const auto found = m_pending.constFind(id);
    if (found == m_pending.constEnd()) {
        return;
    }
    // Copied first: the reaction may show another notification, which
    // changes the table.
    std::function<void()> reaction;
    // Unknown action keys do nothing, and the entry stays until the notification closes.
    if (actionKey == QLatin1String(defaultActionKey)) {
        reaction = found->clicked;
    } else if (actionKey == QLatin1String(buttonActionKey)) {
        reaction = found->action;
    }
    if (reaction) {
        reaction();
    }
}

void DBusNotifications::onNotificationClosed(uint id, uint reason)
{
    // For an unknown id, take returns default Reactions with an empty `closed`, so nothing runs.
    const Reactions reactions = m_pending.take(id);
    if (reactions.closed) {
        reactions.closed(closeReasonText(reason));
    }
}

} // namespace halvex
