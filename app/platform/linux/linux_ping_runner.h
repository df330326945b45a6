#pragma once

#include "platform/linux/icmp_echo_channel.h"
#include "platform/ping_runner.h"

#include <QList>

#include <memory>

namespace halvex {

// Pings through an ICMP datagram socket when the system lets this process
// open one, else through a raw socket when it may open that, else by running
// the ping program. Each address family keeps one socket for all runs.
class LinuxPingRunner final : public PingRunner
{
public:
    enum class Method
    {
        datagramSocket,
        rawSocket,
        program
    };

    // The methods to try, in order; tests narrow the list to one.
    explicit LinuxPingRunner(QList<Method> methods = defaultMethods(), QString pingProgram = QStringLiteral("ping"));
    ~LinuxPingRunner() override;

    // All three, in the order above. For tests that drive the real app one
    // way at a time, the environment variable HALVEX_PING_METHOD set to
    // "datagram", "raw" or "program" narrows the list to that one; any other
    // value is ignored.
    static QList<Method> defaultMethods();

    std::unique_ptr<PingRun> start(const QString& target, const PingSettings& settings = {}) override;

    // The method runs of this family use, once one was needed; why none
    // works otherwise.
    std::optional<Method> method(icmp::Family family) const;
    QString unavailableReason(icmp::Family family) const;
    // The socket of a family, when runs of that family go through one.
    IcmpEchoChannel* channel(icmp::Family family) const;

private:
    struct FamilyState
    {
        bool chosen = false;
        std::optional<Method> method;
        std::unique_ptr<IcmpEchoChannel> channel;
        QString reason;
    };

    FamilyState& choose(icmp::Family family);

    QList<Method> m_methods;
    QString m_pingProgram;
    FamilyState m_v4;
    FamilyState m_v6;
};

} // namespace halvex
