/*
 * Moves the test process into new user and network namespaces where its own user is root, then
 * builds a small network with the ip program. The state lives in two file-level variables:
 * `inside`, set only when every step succeeded, and `failure`, the text reason() returns.
 * setDatagramIcmpAllowed works only once `inside` is set.
 */
#include "support/private_network.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::test {

namespace {

bool inside = false;
QString failure = QStringLiteral("the private network was not set up");

// A short write counts as a failure, just as a failed open does.
bool writeFile(const char* path, const QByteArray& content)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    ::close(fd);
    return written;
}

// Without the ip program at hand, loopback at least comes up.
bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

bool run(const char* command)
{
    // Quiet: only the exit status matters.
    const QByteArray line = QByteArray(command) + " >/dev/null 2>&1";
    // std::system returns 0 only when the shell exits with status 0.
    return std::system(line.constData()) == 0;
}

} // namespace

bool PrivateNetwork::enter()
{
    if (inside) {
        return true;
    }
    // The ids are read before unshare, since afterwards the process stays unmapped until the map
    // files are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // setgroups must be denied before gid_map can be written without privilege, and that rule
    // fixes the order of the three writes below.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        failure = QStringLiteral("cannot create user and network namespaces: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Root inside stands for this user outside; nothing else is mapped.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
        failure = QStringLiteral("cannot map this user into the new namespace");
        return false;
    }
    if (!bringLoopbackUp()) {
        failure = QStringLiteral("cannot bring up loopback in the new namespace");
        return false;
    }
    const char* commands[] = {
        "ip link add halvex-sink type veth peer name halvex-hole",
        "ip link set halvex-hole up",
        "ip link set halvex-sink up",
        "ip addr add 10.200.0.1/24 dev halvex-sink",
        "ip -6 addr add fd00:200::1/64 dev halvex-sink nodad",
        // Fixed neighbours: the frames go out at once and the far end drops them.
        "ip neigh add 10.200.0.2 lladdr 02:00:00:00:00:02 dev halvex-sink nud permanent",
        "ip -6 neigh add fd00:200::2 lladdr 02:00:00:00:00:02 dev halvex-sink nud permanent",
        "ip -6 route add fd00:201::/64 dev lo",
    };
    // The commands run in order; the first one that fails stops the setup and is named in the
    // failure text.
    for (const char* command : commands) {
        if (!run(command)) {
            failure = QStringLiteral("setting up the private network failed at: ") + QString::fromLatin1(command);
            return false;
        }
    }
    inside = true;
    failure.clear();
    return true;
}

bool PrivateNetwork::isInside()
{
    return inside;
}

QString PrivateNetwork::reason()
{
    return failure;
}

bool PrivateNetwork::setDatagramIcmpAllowed(bool allowed)
{
    if (!inside) {
        return false;
    }
    // "1 0" is an empty range, so no group may open datagram ICMP sockets; "0 0" admits group 0,
    // the only group mapped here.
    return writeFile("/proc/sys/net/ipv4/ping_group_range", allowed ? "0 0" : "1 0");
}

} // namespace halvex::test
