#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace halvex::test {

// A small org.freedesktop.Notifications server for a private bus: records
// each notification and lets the test click or close it.
class TestNotificationServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit TestNotificationServer(QDBusConnection bus);
    ~TestNotificationServer() override;

    bool isRegistered() const { return m_registered; }
    const QList<Shown>& shown() const { return m_shown; }

    void invokeDefaultAction(uint id);
    // A press on one of the notification's buttons, by its action key.
    void invokeAction(uint id, const QString& key);
    // 1 expired, 2 dismissed by the user, 3 closed by a call, 4 undefined.
    void close(uint id, uint reason);

public slots:
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    QStringList GetCapabilities();
    uint Notify(const QString& appName,
                uint replacesId,
                const QString& appIcon,
                const QString& summary,
                const QString& body,
                const QStringList& actions,
                const QVariantMap& hints,
                int expireTimeout);
    void CloseNotification(uint id);

private:
    void emitSignal(const QString& name, const QList<QVariant>& arguments);

    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_nextId = 1;
    QList<Shown> m_shown;
};

} // namespace halvex::test
