/*
 * Serves a minimal org.kde.StatusNotifierWatcher on a given bus from a thread of its own. The
 * constructor moves the object to that thread, starts the thread and blocks while the thread
 * connects under a fixed connection name, exports the object at /StatusNotifierWatcher and claims
 * the service name; the outcome becomes isRegistered. Bus calls then arrive on that thread and
 * append items under a mutex, which registeredItems also takes when read from the test's thread.
 * The destructor disconnects and deletes the object on its own thread before stopping the thread.
 */
#include "status_notifier_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMutexLocker>

namespace halvex::test {

namespace {
// The constructor connects and the destructor disconnects under this one name.
const QString connectionName = QStringLiteral("status-notifier-watcher");
} // namespace

QStringList StatusNotifierWatcherObject::registeredItems() const
{
    const QMutexLocker lock(&m_mutex);
    return m_items;
}

void StatusNotifierWatcherObject::RegisterStatusNotifierItem(const QString& service)
{
    // An item names its bus name or its object path; a path means the sender's.
    const QString item = service.startsWith(u'/') ? message().service() + service : service;
    {
        // Taken because the test reads the list from another thread while bus calls write it here.
        const QMutexLocker lock(&m_mutex);
        m_items.append(item);
    }
    // Emitted after the lock is released, so the signal is sent without the mutex held.
    emit StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcherObject::RegisterStatusNotifierHost(const QString& service)
{
    Q_UNUSED(service);
    emit StatusNotifierHostRegistered();
}

StatusNotifierWatcher::StatusNotifierWatcher(const QString& address)
    : m_object(new StatusNotifierWatcherObject)
{
    m_thread.setObjectName(QStringLiteral("status-notifier-watcher"));
    m_object->moveToThread(&m_thread);
    m_thread.start();
    StatusNotifierWatcherObject* object = m_object;
    bool registered = false;
    // The blocking call returns only after the lambda has run on the watcher's thread, so
    // `registered`, captured by reference, is set before it is read below.
    QMetaObject::invokeMethod(
        object,
        [object, address, &registered] {
            // Connected from inside the watcher's thread, so the bus's calls to the object are
            // handled there.
            QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
            registered = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"),
                                            object,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                                QDBusConnection::ExportAllProperties) &&
                         bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        },
        Qt::BlockingQueuedConnection);
    m_registered = registered;
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    StatusNotifierWatcherObject* object = m_object;
    // The object lives on the watcher's thread, so it is deleted there, after its connection has
    // gone.
    QMetaObject::invokeMethod(
        object,
        [object] {
            QDBusConnection::disconnectFromBus(connectionName);
            delete object;
        },
        Qt::BlockingQueuedConnection);
    // The thread is stopped only after the blocking call has finished the teardown on it.
    m_thread.quit();
    m_thread.wait();
}

} // namespace halvex::test
