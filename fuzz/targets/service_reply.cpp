// Service reply decoding: the bytes a service sends back (status line,
// headers and body) reach the app's own request routine over loopback, and
// each of the reads built on it either gives its value or fails with the
// service error of the request; nothing else may escape.

#include "../support/fuzz_input.h"
#include "../support/raw_http_server.h"
#include "support/await_task.h"

#include "services/desktop_vpn_service.h"
#include "services/service_request_error.h"
#include "services/tunnel_table.h"

namespace {

using namespace halvex;

DesktopVpnServiceOptions clientOptions(const QUrl& baseUrl)
{
    DesktopVpnServiceOptions options;
    options.endpoint.baseUrl = baseUrl;
    // Small enough that the cap is within the fuzzer's reach.
    options.endpoint.maxReplyBytes = 2048;
    options.timings.requestTimeout = std::chrono::milliseconds(2000);
    options.loadSecret = [] {
        return QStringLiteral("fuzz-secret");
    };
    return options;
}

template <typename T> void expectServiceOutcome(QCoro::Task<T> task)
{
    try {
        (void)test::awaitTask(std::move(task));
    } catch (const ServiceRequestError&) {
    } catch (const FormatException&) {
        // A reply that decodes but lacks what the read needs.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ensureApplication();
    static fuzz::RawHttpServer server;
    static DesktopVpnService client(clientOptions(server.baseUrl()));
    if (size == 0) {
        return 0;
    }
    server.setAnswer(fuzz::bytes(data + 1, size - 1));
    switch (data[0] % 4) {
    case 0:
        expectServiceOutcome(client.getStatus());
        break;
    case 1:
        expectServiceOutcome(client.getLogs());
        break;
    case 2: {
        // Never fails: an unusable answer reads as the empty table.
        const QString tunnels = test::awaitTask(client.getTunnelStatus());
        try {
            (void)readTunnelTable(tunnels);
        } catch (const FormatException&) {
        }
        break;
    }
    case 3:
        expectServiceOutcome(client.getAutoConnect());
        break;
    }
    return 0;
}
