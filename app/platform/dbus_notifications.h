#pragma once

#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QHash>

namespace halvex {

// Notifications through org.freedesktop.Notifications on the session bus.
// Each carries a default action, so a click on it is reported back, and a
// button when the caller asks for one.
class DBusNotifications final : public DesktopNotifications
{
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";
    static constexpr const char* interfaceName = "org.freedesktop.Notifications";
    static constexpr const char* defaultActionKey = "default";
    static constexpr const char* buttonActionKey = "action";

    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    QCoro::Task<void> setUp(QString appName) override;
    QCoro::Task<void> show(QString title, QString body, Reactions reactions) override;

    static QString closeReasonText(uint reason);

private slots:
    // QtDBus delivers bus signals only to slots named by signature.
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_appName;
    bool m_listening = false;
    QHash<uint, Reactions> m_pending;
};

} // namespace halvex
