/*
 * Drives one non-blocking loopback TCP socket by hand. The constructor starts a connect and waits
 * at most five seconds for it to become writable. sendSome pushes bytes with bounded waits, and
 * readAvailable drains whatever is buffered without blocking. exchange and closedByServer build on
 * those two, turning their own deadlines into poll timeouts through millisecondsLeft. The two free
 * functions pick apart the raw reply text.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::test {

namespace {

// Clamped to zero so that a passed deadline gives poll a zero timeout; a negative one would make
// poll wait forever.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

RawConnection::RawConnection(std::uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual answer of a non-blocking connect. Only other errors leave the
    // object unconnected, with m_fd at -1.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The poll result is not looked at, so connected() reflects only that the socket exists.
    pollfd writable{m_fd, POLLOUT, 0};
    ::poll(&writable, 1, 5000);
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RawConnection::sendSome(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of SIGPIPE, which
        // would end the test process.
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A server that takes nothing for this long is not reading at all.
            pollfd writable{m_fd, POLLOUT, 0};
            if (::poll(&writable, 1, 2000) <= 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
            continue;
        }
        // Reached on n == 0 or on any error other than EINTR and EAGAIN, meaning the connection is
        // gone.
        return false;
    }
    return true;
}

bool RawConnection::readAvailable(QByteArray& into, bool& closed)
{
    // Reads until the kernel buffer is empty. It always returns true; the caller learns the
    // outcome from `closed`.
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        // A return of 0 means the peer closed. EINTR and EAGAIN end the loop with `closed` left
        // false, so the caller polls again.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed = true;
        }
        return true;
    }
}

QByteArray RawConnection::exchange(const QByteArray& head, const std::function<QByteArray()>& more, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    QByteArray answer;
    bool closed = false;
    // The loop sends only while the last send worked, the server hasn't closed and nothing has
    // come back. The first reply bytes therefore stop sending, since a refusal normally arrives
    // before the body is finished.
    bool sending = sendSome(head);
    while (sending && !closed && answer.isEmpty() && millisecondsLeft(deadline) > 0) {
        const QByteArray piece = more ? more() : QByteArray();
        if (piece.isEmpty()) {
            break;
        }
        sending = sendSome(piece);
        readAvailable(answer, closed);
    }
    // Nothing more comes from this side: a server that drains what is left
    // of a refused request sees the end at once.
    ::shutdown(m_fd, SHUT_WR);
    // Reads until the server closes or the deadline passes. A poll timeout or error returns
    // whatever has been gathered so far.
    while (!closed && millisecondsLeft(deadline) > 0) {
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, millisecondsLeft(deadline)) <= 0) {
            break;
        }
        readAvailable(answer, closed);
    }
    return answer;
}

bool RawConnection::closedByServer(int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    QByteArray ignored;
    bool closed = false;
    while (!closed) {
        pollfd readable{m_fd, POLLIN, 0};
        // With the deadline already past, poll gets a zero timeout and returns false at once
        // unless data or a close is already waiting.
        if (::poll(&readable, 1, millisecondsLeft(deadline)) <= 0) {
            return false;
        }
        readAvailable(ignored, closed);
    }
    return true;
}

std::optional<int> httpStatusOf(const QByteArray& reply)
{
    if (!reply.startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    bool ok = false;
    // The status sits at offsets 9 to 11: "HTTP/1.1 414 URI Too Long" gives "414".
    const int status = reply.mid(9, 3).toInt(&ok);
    return ok ? std::optional<int>(status) : std::nullopt;
}

QByteArray httpBodyOf(const QByteArray& reply)
{
    // Without a complete header block, the body is empty.
    const qsizetype end = reply.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : reply.mid(end + 4);
}

} // namespace halvex::test
