// Tunnel table: any reply text either reads as a table, whose lines the
// command line and the Devices tab can print, or is refused with a
// FormatException so that the caller keeps what it had.

#include "services/tunnel_table.h"

#include "../support/fuzz_input.h"
#include "cli/tunnel_lines.h"
#include "core/errors.h"

namespace {

halvex::DeviceList knownDevices()
{
    return {
        halvex::Json::parse(R"({"ip":"100.64.0.1","name":"lighthouse","halvexNode":1})"),
        halvex::Json::parse(R"({"ip":"100.64.0.7","name":"relay-a"})"),
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    static const DeviceList devices = knownDevices();
    TunnelTable table;
    try {
        table = readTunnelTable(QString::fromUtf8(fuzz::bytes(data, size)));
    } catch (const FormatException&) {
        return 0;
    }
    const QStringList lines = tunnelLines(table, devices);
    if (lines.size() != table.size()) {
        fuzz::fail("not one line per peer");
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.key() != it->vpnIp) {
            fuzz::fail("a peer filed under another address");
        }
        (void)tunnelPathText(*it, devices);
    }
    return 0;
}
