#pragma once

#include <QString>

namespace halvex::test {

// A network of the test process's own: a new user and network namespace with
// the loopback interface up, so that nothing a test sends can leave the
// machine. Inside it:
//   - silentIPv4 / silentIPv6 are routed into one end of a veth pair whose
//     other end swallows the packets: echo requests to them never come back;
//   - unroutedIPv6 lies in a prefix routed to the loopback interface, where
//     the kernel answers "no route".
// The namespace ends with the process, whatever way the test ends.
class PrivateNetwork final
{
public:
    static constexpr const char* silentIPv4 = "10.200.0.2";
    static constexpr const char* silentIPv6 = "fd00:200::2";
    static constexpr const char* unroutedIPv6 = "fd00:201::2";

    // Call first in main(), while the process has one thread. False when the
    // system allows no namespaces here; reason() says why.
    static bool enter();
    static bool isInside();
    static QString reason();

    // Whether this process's group may open ICMP datagram sockets (the
    // namespace's net.ipv4.ping_group_range). Only inside.
    static bool setDatagramIcmpAllowed(bool allowed);
};

} // namespace halvex::test
