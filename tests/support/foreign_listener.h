#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace halvex::test {

// A network namespace of the test process's own, for tests that need other
// real users in it (unlike PrivateNetwork, whose user namespace maps only
// the test's own user): root only. Its loopback interface is up, every port
// is free, and it ends with the process, whatever way the test ends.
class RootNetworkNamespace final
{
public:
    // Call first in main(), while the process has one thread. False when not
    // root or when namespaces cannot be made here; reason() says why.
    static bool enter();
    static QString reason();
};

// Another user's program listening on loopback addresses at one port, as a
// stranger on the same machine could: it accepts every connection and keeps
// every byte it is sent, answering nothing. Runs in a child process of its
// own, ended with the object.
class ForeignListener final
{
public:
    // addresses: "127.0.0.1", "::1" (IPv6 only), "0.0.0.0" ...
    ForeignListener(uid_t user, const QStringList& addresses, quint16 port);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    // Empty once every address listens; else what went wrong.
    const QString& problem() const { return m_problem; }

    // Connections taken and bytes received so far.
    int connections();
    QByteArray received();

private:
    void collect();

    pid_t m_child = -1;
    int m_reports = -1;
    QString m_problem;
    int m_connections = 0;
    QByteArray m_received;
};

} // namespace halvex::test
