// The kernel's socket diagnostics (sock_diag) as the source of who listens where.
//
// Asked for listening sockets only, the kernel walks its table of listeners
// and not every connection on the machine, so the answer costs the same on a
// busy machine as on an idle one: this runs before every request to the service.

#include "platform/loopback_listeners.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex {

namespace {

struct DumpRequest
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// NLMSG_OK compares the header's unsigned length with the signed count left,
// which clang's -Wsign-compare rejects inside the macro; the same test, with
// the count known to be positive before it is compared as unsigned.
bool wholeMessageLeft(const nlmsghdr* message, int left)
{
    return left >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(left);
}

Q_IPV6ADDR asMapped(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return QHostAddress(QStringLiteral("::ffff:") + address.toString()).toIPv6Address();
    }
    return address.toIPv6Address();
}

Q_IPV6ADDR localAddressOf(const inet_diag_msg& socket)
{
    Q_IPV6ADDR address{};
    if (socket.idiag_family == AF_INET) {
        address[10] = 0xff;
        address[11] = 0xff;
        std::memcpy(&address[12], socket.id.idiag_src, 4);
    } else {
        std::memcpy(&address[0], socket.id.idiag_src, 16);
    }
    return address;
}

bool sameAddress(const Q_IPV6ADDR& a, const Q_IPV6ADDR& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QString failure(const char* what)
{
    return QStringLiteral("Cannot tell which program listens on the service's port: ") + QLatin1String(what) +
           QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
}

// Appends the owner of every listening TCP socket of family at port whose
// address is one of takers; gives the failure, or an empty text.
QString collectListeners(int family, quint16 port, const QList<Q_IPV6ADDR>& takers, QList<uint>& owners)
{
    const int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (channel < 0) {
        return failure("no socket diagnostics");
    }
    const auto closeChannel = qScopeGuard([channel] { ::close(channel); });

    DumpRequest dump{};
    dump.header.nlmsg_len = sizeof dump;
    dump.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    dump.request.sdiag_family = static_cast<__u8>(family);
    dump.request.sdiag_protocol = IPPROTO_TCP;
    dump.request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(channel, &dump, sizeof dump, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        if (family == AF_INET6 && errno == ENOENT) {
            return {}; // no IPv6 on this machine
        }
        return failure("the socket diagnostics refused the question");
    }

    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer{};
    for (;;) {
        const ssize_t received = ::recv(channel, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("the socket diagnostics did not answer");
        }
        if (received == 0) {
            return failure("the socket diagnostics ended early");
        }
        int left = static_cast<int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); wholeMessageLeft(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return {};
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                if (family == AF_INET6 && error->error == -ENOENT) {
                    return {}; // no IPv6 on this machine
                }
                errno = -error->error;
                return failure("the socket diagnostics failed");
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                continue;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            if (ntohs(socket->id.idiag_sport) != port) {
                continue;
            }
            const Q_IPV6ADDR local = localAddressOf(*socket);
            if (std::any_of(takers.cbegin(), takers.cend(), [&local](const Q_IPV6ADDR& taker) {
                    return sameAddress(local, taker);
                })) {
                owners.append(socket->idiag_uid);
            }
        }
    }
}

} // namespace

LoopbackListeners loopbackListeners(const QHostAddress& address, quint16 port)
{
    const Q_IPV6ADDR wanted = asMapped(address);
    const bool wantedIsV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    // What else takes connections to the address: its family's wildcard, and
    // for IPv4 also the IPv6 wildcard (which may take IPv4 as well).
    QList<Q_IPV6ADDR> takers{
        wanted, asMapped(wantedIsV4 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6))};
    if (wantedIsV4) {
        takers.append(QHostAddress(QHostAddress::AnyIPv6).toIPv6Address());
    }

    LoopbackListeners result;
    for (const int family : {AF_INET, AF_INET6}) {
        result.problem = collectListeners(family, port, takers, result.owners);
        if (!result.problem.isEmpty()) {
            result.owners.clear();
            return result;
        }
    }
    return result;
}

} // namespace halvex
