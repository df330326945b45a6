#pragma once

#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace halvex::test {

// What answers on the bus: lives on the watcher's own thread.
class StatusNotifierWatcherObject final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList registeredItems() const;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// The part of a desktop panel that tray icons register with
// (org.kde.StatusNotifierWatcher), small enough for a test: it records the
// items and says that a host is there. It answers on a thread of its own,
// since the app asks it with calls that wait for the answer.
class StatusNotifierWatcher final
{
public:
    // Connects to the session bus at `address` and takes the watcher's name.
    explicit StatusNotifierWatcher(const QString& address);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    bool isRegistered() const { return m_registered; }
    // Each as "BUSNAME" or "BUSNAME/PATH".
    QStringList registeredItems() const { return m_object->registeredItems(); }

private:
    QThread m_thread;
    StatusNotifierWatcherObject* m_object;
    bool m_registered = false;
};

} // namespace halvex::test
