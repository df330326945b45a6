/*
 * Turns a ping target into a PingRun, using the first method that works for the target's address
 * family. start parses the target and asks choose for the family's state. It then returns a
 * program run, a socket run over the family's shared IcmpEchoChannel, or a run that only fails.
 * choose settles each family once, and its outcome (a method, a channel or a reason) serves every
 * later start and the query methods.
 */
#include "platform/linux/linux_ping_runner.h"

#include "core/errors.h"

#include "platform/linux/program_ping_run.h"
#include "platform/linux/socket_ping_run.h"

#include <QStandardPaths>
#include <QTimer>

namespace halvex {

namespace {

// A run that fails as soon as the event loop turns.
class FailedPingRun final : public PingRun
{
public:
    explicit FailedPingRun(const QString& error)
    {
        // Deferred to the event loop so the caller can connect to the run before the failure
        // arrives; the run is the timer's context, so destroying it first drops the call.
        QTimer::singleShot(0, this, [this, error] { fail(error); });
    }
};

QString methodName(LinuxPingRunner::Method method)
{
    switch (method) {
    case LinuxPingRunner::Method::datagramSocket:
        return QStringLiteral("ICMP datagram socket");
    case LinuxPingRunner::Method::rawSocket:
        return QStringLiteral("raw ICMP socket");
    case LinuxPingRunner::Method::program:
        return QStringLiteral("ping program");
    }
    return {};
}

} // namespace

LinuxPingRunner::LinuxPingRunner(QList<Method> methods, QString pingProgram)
    : m_methods(std::move(methods))
    , m_pingProgram(std::move(pingProgram))
{
}

LinuxPingRunner::~LinuxPingRunner() = default;

QList<LinuxPingRunner::Method> LinuxPingRunner::defaultMethods()
{
    const QString forced = qEnvironmentVariable("HALVEX_PING_METHOD");
    if (forced == u"datagram") {
        return {Method::datagramSocket};
    }
    if (forced == u"raw") {
        return {Method::rawSocket};
    }
    if (forced == u"program") {
        return {Method::program};
    }
    return {Method::datagramSocket, Method::rawSocket, Method::program};
}

// The first call for a family decides for good: a family where no method worked keeps failing with
// the same reason and is never retried.
LinuxPingRunner::FamilyState& LinuxPingRunner::choose(icmp::Family family)
{
    FamilyState& state = family == icmp::Family::v4 ? m_v4 : m_v6;
    if (state.chosen) {
        return state;
    }
    state.chosen = true;
    QStringList reasons;
    for (const Method method : std::as_const(m_methods)) {
        if (method == Method::program) {
            // An absolute path is accepted without looking for the file; any other name must be
            // found on the search path.
            if (!QStandardPaths::findExecutable(m_pingProgram).isEmpty() || m_pingProgram.startsWith(u'/')) {
                state.method = method;
                return state;
            }
            reasons << methodName(method) + QStringLiteral(": not found");
            continue;
        }
        const auto kind =
            method == Method::datagramSocket ? IcmpEchoChannel::Kind::datagram : IcmpEchoChannel::Kind::raw;
        // Opening the socket is the test: the constructor throws when the system refuses, and its
        // message joins the reasons.
        try {
            state.channel = std::make_unique<IcmpEchoChannel>(family, kind);
            state.method = method;
            return state;
        } catch (const Exception& e) {
            reasons << methodName(method) + QStringLiteral(": ") + e.message();
        }
    }
    // Example: with both sockets refused and no ping program, this reads "Cannot send ICMP echo
    // requests (ICMP datagram socket: …; raw ICMP socket: …; ping program: not found)".
    state.reason = QStringLiteral("Cannot send ICMP echo requests (") + reasons.join(QStringLiteral("; ")) + u')';
    return state;
}

std::unique_ptr<PingRun> LinuxPingRunner::start(const QString& target, const PingSettings& settings)
{
    QHostAddress address;
    // Only literal addresses are taken; a host name or an empty target fails here.
    if (!address.setAddress(target.trimmed())) {
        return std::make_unique<FailedPingRun>(QStringLiteral("Not an IP address: ") + target);
    }
    const icmp::Family family =
        address.protocol() == QAbstractSocket::IPv6Protocol ? icmp::Family::v6 : icmp::Family::v4;
    FamilyState& state = choose(family);
    if (!state.method) {
        return std::make_unique<FailedPingRun>(state.reason);
    }
    if (*state.method == Method::program) {
        return std::make_unique<ProgramPingRun>(m_pingProgram, address, settings);
    }
    return std::make_unique<SocketPingRun>(*state.channel, address, settings);
}

// Before choose has run for a family, method is empty, the reason empty and the channel null.
std::optional<LinuxPingRunner::Method> LinuxPingRunner::method(icmp::Family family) const
{
    return (family == icmp::Family::v4 ? m_v4 : m_v6).method;
}

QString LinuxPingRunner::unavailableReason(icmp::Family family) const
{
    return (family == icmp::Family::v4 ? m_v4 : m_v6).reason;
}

IcmpEchoChannel* LinuxPingRunner::channel(icmp::Family family) const
{
    return (family == icmp::Family::v4 ? m_v4 : m_v6).channel.get();
}

} // namespace halvex
