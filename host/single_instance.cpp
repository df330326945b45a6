/*
 * Decides whether this process is the session's one instance by taking a lock file, and links
 * instances through a local socket in the same directory. claim() must run first: it creates the
 * directory and the lock, and only the lock holder calls listen(). A later launch connects as a
 * client, writes the reopen request and waits for the answer line. The primary reads each
 * connection's first line in onNewConnection() and emits reopenRequested() when it matches.
 */
#include "single_instance.h"

#include "core/console.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace halvex {

namespace {

// Serves both as the wait on each connect attempt and as the sleep between attempts.
constexpr std::chrono::milliseconds retryInterval{100};
// Longest request line read; a client that sends more than this without a newline is cut off.
constexpr qsizetype maxRequestLength = 64;

} // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, QObject* parent)
    : QObject(parent)
    , m_directory(runtimeDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                             : std::move(runtimeDirectory))
{
    // UserAccessOption restricts the socket to the user running this program.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return m_directory + QStringLiteral("/halvex-cloud.lock");
}

QString SingleInstance::socketPath() const
{
    return m_directory + QStringLiteral("/halvex-cloud.socket");
}

SingleInstance::Role SingleInstance::claim()
{
    QDir().mkpath(m_directory);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes a lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock()) {
        if (!listen()) {
            consoleLine(QStringLiteral("[Host] Cannot listen on ") + socketPath() + QStringLiteral(": ") +
                        m_server.errorString() + QStringLiteral("; a second launch will not find this one"));
        }
        return Role::Primary;
    }
    // Any failure other than another process holding the lock, such as a directory that cannot be
    // written, lets this process run on instead of refusing to start.
    if (m_lock->error() != QLockFile::LockFailedError) {
        consoleLine(QStringLiteral("[Host] Cannot take the instance lock ") + lockPath() +
                    QStringLiteral("; running without the single-instance check"));
        return Role::Primary;
    }
    return askRunningInstanceToReopen() ? Role::ReopenedOther : Role::OtherUnreachable;
}

bool SingleInstance::listen()
{
    // Holding the lock means no live instance owns the socket: whatever is
    // there is left over from a crash.
    QLocalServer::removeServer(socketPath());
    return m_server.listen(socketPath());
}

bool SingleInstance::askRunningInstanceToReopen() const
{
    const QDeadlineTimer deadline(connectPatience);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(static_cast<int>(retryInterval.count()))) {
            break;
        }
        // abort() resets the socket so that the next connectToServer() starts from a clean state.
        socket.abort();
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(retryInterval.count()));
    }
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(answerPatience.count()))) {
        return false;
    }
    const QDeadlineTimer answerDeadline(answerPatience);
    while (!socket.canReadLine()) {
        // Each wait gets only what is left of the answer deadline, so a reply that arrives in
        // pieces cannot stretch the whole wait past answerPatience.
        if (answerDeadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(answerDeadline.remainingTime()))) {
            return false;
        }
    }
    // Anything other than exactly the answer line, including a reply cut short, makes claim()
    // report OtherUnreachable.
    return socket.readLine() == reopenAnswer;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Parenting each socket to this object ties its lifetime to SingleInstance, and
        // deleteLater on disconnect frees it sooner.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Without a full line yet, waits for more data, but drops a client whose
                // unfinished line already exceeds maxRequestLength.
                if (socket->bytesAvailable() > maxRequestLength) {
                    socket->abort();
                }
                return;
            }
            const QByteArray request = socket->readLine(maxRequestLength);
            if (request == reopenRequest) {
                emit reopenRequested();
                socket->write(reopenAnswer);
                socket->flush();
            }
            // Closes the connection after a single line whether or not it matched; only the reopen
            // request gets an answer.
            socket->disconnectFromServer();
        });
    }
}

} // namespace halvex
