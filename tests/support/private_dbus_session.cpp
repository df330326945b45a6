/*
 * Starts a private dbus-daemon and reads the bus address it prints on standard output. Connections
 * made through connect() are recorded by name, so the destructor can close them before it stops
 * the daemon.
 */
#include "support/private_dbus_session.h"

namespace halvex::test {

PrivateDBusSession::PrivateDBusSession()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = u"cannot start dbus-daemon: " + m_daemon.errorString();
        return;
    }
    // Waits up to five seconds per try until a whole address line is there; an empty line or no
    // line sets the error.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = u"dbus-daemon printed no address: "_qs + QString::fromUtf8(m_daemon.readAllStandardError());
    }
}

PrivateDBusSession::~PrivateDBusSession()
{
    const QStringList names = const_cast<const QStringList&>(m_connectionNames);
    for (const QString& name : names) {
        QDBusConnection::disconnectFromBus(name);
    }
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateDBusSession::connect(const QString& connectionName) const
{
    // The name is recorded through const_cast so that connect() can stay const.
    const_cast<PrivateDBusSession*>(this)->m_connectionNames.append(connectionName);
    return QDBusConnection::connectToBus(m_address, connectionName);
}

} // namespace halvex::test
