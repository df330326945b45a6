// The connect-time steps on an arbitrary document, with an arbitrary device
// list for the topology rewrite, and arbitrary allowed devices, exit node and
// relay choice. No step may
// fail: each gives back either its input or a document that reads back as a
// mapping. Names resolve through a derived resolver and nothing is probed, so
// no packet leaves the process.

#include "../support/derived_host_resolver.h"
#include "../support/fuzz_input.h"
#include "config_manip.h"
#include "document/json_text.h"
#include "support/await_task.h"

#include "services/config_service.h"
#include "services/tessarine_service.h"

#include <QTemporaryDir>

namespace {

using namespace halvex;

void expectDocument(const QString& input, const QString& output, const char* step)
{
    if (output == input) {
        return;
    }
    try {
        (void)decodeDocument(output);
    } catch (const std::exception&) {
        fuzz::fail(step);
    }
}

AllowedDevices allowedFrom(const QByteArray& part)
{
    AllowedDevices devices;
    for (const QByteArray& line : part.split('\n')) {
        if (!line.isEmpty()) {
            devices.set(QString::fromUtf8(line.mid(1)), line.startsWith('+'));
        }
    }
    return devices;
}

DeviceList cachedDevices()
{
    return TessarineService::parseDevicesReply(QStringLiteral(
        R"({"data":[{"ip":"100.64.0.1","name":"lh","halvexNode":1,"publicEndpoint":"lh.example.net:4242"},)"
        R"({"ip":"100.64.0.2","name":"dns-b","halvexNode":2},{"ip":"100.64.0.7","name":"exit","roles":["exit"]}]})"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir dir;
    static fuzz::DerivedHostResolver resolver;
    static const bool storeSet = [] {
        ConfigService::setStorePath(dir.filePath(QStringLiteral("halvex-cloud.ini")));
        return true;
    }();
    (void)storeSet;

    // Parts: choices (relays on when the first byte is odd; an exit node when
    // the second is), the exit node, the device list reply, the allowed
    // devices ("+name" or "-name" per line), the document.
    const QList<QByteArray> input = fuzz::parts(fuzz::bytes(data, size), 5);
    const QByteArray& choices = input[0];
    const bool useRelays = !choices.isEmpty() && (choices[0] & 1);
    const bool hasExitNode = choices.size() > 1 && (choices[1] & 1);
    const std::optional<QString> exitNode =
        hasExitNode ? std::optional<QString>(QString::fromUtf8(input[1])) : std::nullopt;
    DeviceList devices;
    try {
        devices = TessarineService::parseDevicesReply(QString::fromUtf8(input[2]));
    } catch (const std::exception&) {
    }
    // Each write syncs the file to disk: write only what differs from the
    // input before, which for most inputs is nothing.
    static std::optional<bool> storedRelays;
    static std::optional<QByteArray> storedAllowed;
    if (storedRelays != useRelays) {
        ConfigService::saveUseRelays(useRelays);
        storedRelays = useRelays;
    }
    // The DNS step reads the cached list: the seeds' list, cached once, since
    // rewriting it for every input would leave the fuzzer waiting on the disk.
    static const bool cached = [] {
        ConfigService::saveCachedPublicDevices(cachedDevices());
        return true;
    }();
    (void)cached;
    if (storedAllowed != input[3]) {
        ConfigService::saveAllowedDevices(allowedFrom(input[3]));
        storedAllowed = input[3];
    }
    const QString document = QString::fromUtf8(input[4]);
    const LogCallback log = [](const QString&) {
    };

    QString text = applyExitNodeConfig(document, exitNode, log);
    expectDocument(document, text, "exit node step");
    QString next = applyDNSAddresses(text, log);
    expectDocument(text, next, "DNS step");
    text = applyFirewallRules(next, log);
    expectDocument(next, text, "firewall step");
    next = applyRelaySettings(text, log);
    expectDocument(text, next, "relay step");
    text = applyPublicDevicesConfig(next, devices, log);
    expectDocument(next, text, "device list merge");

    StaticHostOptions options;
    options.resolver = &resolver;
    next = test::awaitTask(resolveStaticHostDNS(text, log, options));
    expectDocument(text, next, "static host resolution");
    return 0;
}
