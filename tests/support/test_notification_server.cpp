/*
 * Exports this object's slots at the standard notifications path on the given bus and claims the
 * notifications service name, so clients on that bus talk to it. Notify() records each call under
 * a fresh id. The test then plays the server's part by emitting ActionInvoked or
 * NotificationClosed through emitSignal().
 */
#include "support/test_notification_server.h"

#include <QDBusMessage>

namespace halvex::test {

namespace {
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

TestNotificationServer::TestNotificationServer(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // isRegistered() is true only if both steps succeed; because of &&, the name is not claimed
    // when the object export fails.
    m_registered = m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                   m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

TestNotificationServer::~TestNotificationServer()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(path);
}

QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("halvex-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

QStringList TestNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

uint TestNotificationServer::Notify(const QString& appName,
                                    uint replacesId,
                                    const QString& appIcon,
                                    const QString& summary,
                                    const QString& body,
                                    const QStringList& actions,
                                    const QVariantMap& hints,
                                    int expireTimeout)
{
    Q_UNUSED(replacesId);
    Q_UNUSED(appIcon);
    Q_UNUSED(hints);
    Q_UNUSED(expireTimeout);
    // Ids start at 1 and grow by one per call. replacesId is ignored, so a replacement gets a new
    // id and a new record.
    const uint id = m_nextId++;
    m_shown.append({id, appName, summary, body, actions});
    return id;
}

void TestNotificationServer::CloseNotification(uint id)
{
    // A client's close request is answered only with the closed signal, reason 3 (closed by a
    // call); the record stays in shown().
    close(id, 3);
}

void TestNotificationServer::invokeDefaultAction(uint id)
{
    invokeAction(id, QStringLiteral("default"));
}

void TestNotificationServer::invokeAction(uint id, const QString& key)
{
    emitSignal(QStringLiteral("ActionInvoked"), {id, key});
}

void TestNotificationServer::close(uint id, uint reason)
{
    emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
}

void TestNotificationServer::emitSignal(const QString& name, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    m_bus.send(message);
}

} // namespace halvex::test
