#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace halvex::test {

// A D-Bus session bus of the test's own, so D-Bus code runs against a real
// bus without touching the user's session.
class PrivateDBusSession final
{
public:
    PrivateDBusSession();
    ~PrivateDBusSession();

    PrivateDBusSession(const PrivateDBusSession&) = delete;
    PrivateDBusSession& operator=(const PrivateDBusSession&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    const QString& error() const { return m_error; }

    // A new named connection to the bus; each client of a test needs its own.
    QDBusConnection connect(const QString& connectionName) const;

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connectionNames;
};

} // namespace halvex::test
