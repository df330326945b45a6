/*
 * Runs a listener as another user in a forked child and lets the parent count what it takes in.
 * The constructor parses every address before fork, so the child in listenAs only makes system
 * calls. The child reports readiness, connections and data through a pipe. The parent waits for
 * the ready report, then turns the pipe non-blocking so that connections() and received() drain it
 * through collect() on each call.
 */
#include "support/foreign_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace halvex::test {

namespace {

QString failure = QStringLiteral("the namespace was not set up");

// Reports from the child: one byte for the kind, then for data its length
// (one byte) and the bytes.
constexpr char readyReport = 'R';
constexpr char failedReport = 'F';
constexpr char connectionReport = 'C';
constexpr char dataReport = 'D';

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
};

// A colon picks IPv6: "::1" fills a sockaddr_in6 of length sizeof(sockaddr_in6). The result is
// true only when inet_pton accepts the text.
bool toAddress(const QString& text, quint16 port, Address& address)
{
    const QByteArray bytes = text.toLatin1();
    if (text.contains(u':')) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.family = AF_INET6;
        address.length = sizeof(sockaddr_in6);
        return ::inet_pton(AF_INET6, bytes.constData(), &v6->sin6_addr) == 1;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address.family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return ::inet_pton(AF_INET, bytes.constData(), &v4->sin_addr) == 1;
}

// Goes on after short writes and after EINTR; any other error or a zero-byte write drops the rest
// silently.
void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The child: only system calls from here on, no allocation.
[[noreturn]] void listenAs(uid_t user, const Address* addresses, std::size_t count, int reports)
{
    // The order is groups, then group id, then user id, because after setuid the other two could
    // no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
        writeAll(reports, &failedReport, 1);
        ::_exit(1);
    }
    // Listeners fill the first `listeners` slots and accepted connections fill the slots up to
    // `open`, 64 in all.
    constexpr std::size_t maxSockets = 64;
    pollfd sockets[maxSockets];
    std::size_t listeners = 0;
    for (std::size_t i = 0; i < count && listeners < maxSockets; ++i) {
        const int fd = ::socket(addresses[i].family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (addresses[i].family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addresses[i].storage), addresses[i].length) != 0 ||
            ::listen(fd, 64) != 0) {
            writeAll(reports, &failedReport, 1);
            ::_exit(1);
        }
        sockets[listeners++] = pollfd{fd, POLLIN, 0};
    }
    writeAll(reports, &readyReport, 1);
    std::size_t open = listeners;
    // At most 255 bytes are read at a time, so every length fits the one length byte of a report;
    // 300 waiting bytes go out as reports of 255 and 45.
    char buffer[255];
    while (true) {
        if (::poll(sockets, open, -1) < 0) {
            continue;
        }
        for (std::size_t i = 0; i < open; ++i) {
            if ((sockets[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            if (i < listeners) {
                const int taken = ::accept4(sockets[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (taken >= 0 && open < maxSockets) {
                    sockets[open++] = pollfd{taken, POLLIN, 0};
                    writeAll(reports, &connectionReport, 1);
                }
                continue;
            }
            const ssize_t n = ::read(sockets[i].fd, buffer, sizeof buffer);
            // On end of stream or error, the last entry moves into the freed slot, which keeps the
            // active entries contiguous up to `open`.
            if (n <= 0) {
                ::close(sockets[i].fd);
                sockets[i] = sockets[--open];
                continue;
            }
            const char header[2] = {dataReport, static_cast<char>(n)};
            writeAll(reports, header, 2);
            writeAll(reports, buffer, static_cast<std::size_t>(n));
        }
    }
}

} // namespace

// Root is needed because the listeners switch users with setuid. unshare gives an empty namespace
// whose loopback starts down, so IFF_UP is added to the interface's current flags.
bool RootNetworkNamespace::enter()
{
    if (::geteuid() != 0) {
        failure = QStringLiteral("needs root: other users' listeners are made with setuid");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        failure = QStringLiteral("cannot create a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!up) {
        failure = QStringLiteral("cannot bring up loopback in the new namespace");
        return false;
    }
    failure.clear();
    return true;
}

QString RootNetworkNamespace::reason()
{
    return failure;
}

ForeignListener::ForeignListener(uid_t user, const QStringList& addresses, quint16 port)
{
    std::vector<Address> binds(static_cast<std::size_t>(addresses.size()));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (!toAddress(addresses[i], port, binds[static_cast<std::size_t>(i)])) {
            m_problem = QStringLiteral("not an address: ") + addresses[i];
            return;
        }
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_problem = QStringLiteral("no pipe");
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(pipeFds[0]);
        listenAs(user, binds.data(), binds.size(), pipeFds[1]);
    }
    ::close(pipeFds[1]);
    m_reports = pipeFds[0];
    if (m_child < 0) {
        m_problem = QStringLiteral("cannot fork");
        return;
    }
    char first = 0;
    pollfd ready{m_reports, POLLIN, 0};
    // Waits ten seconds for the first report; a timeout, end of file or a failure report leaves
    // m_problem set.
    if (::poll(&ready, 1, 10000) != 1 || ::read(m_reports, &first, 1) != 1 || first != readyReport) {
        m_problem = QStringLiteral("the listener of user %1 could not listen on port %2").arg(user).arg(port);
        return;
    }
    ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
}

ForeignListener::~ForeignListener()
{
    // waitpid reaps the killed child so that no zombie is left.
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    if (m_reports >= 0) {
        ::close(m_reports);
    }
}

// Drains every waiting report: the non-blocking read of a kind byte fails once none is left, which
// ends the loop. Any kind other than a connection is taken as data.
void ForeignListener::collect()
{
    if (m_reports < 0) {
        return;
    }
    while (true) {
        char kind = 0;
        if (::read(m_reports, &kind, 1) != 1) {
            return;
        }
        if (kind == connectionReport) {
            ++m_connections;
            continue;
        }
        // The rest of a data report follows at once: the child writes it in one go.
        pollfd more{m_reports, POLLIN, 0};
        unsigned char length = 0;
        // Allows one second each for the length and for every later chunk; on a timeout only the
        // bytes read so far are kept.
        if (::poll(&more, 1, 1000) != 1 || ::read(m_reports, &length, 1) != 1) {
            return;
        }
        QByteArray data(length, '\0');
        qsizetype got = 0;
        while (got < length && ::poll(&more, 1, 1000) == 1) {
            const ssize_t n = ::read(m_reports, data.data() + got, static_cast<size_t>(length - got));
            if (n <= 0) {
                break;
            }
            got += n;
        }
        m_received += data.left(got);
    }
}

int ForeignListener::connections()
{
    collect();
    return m_connections;
}

QByteArray ForeignListener::received()
{
    collect();
    return m_received;
}

} // namespace halvex::test
