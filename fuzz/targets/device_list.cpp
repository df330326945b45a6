// Device list reply: any reply either gives the devices (objects only) or is
// refused with the lighthouse's "malformed" Exception. The devices then feed
// the address choices and the topology rewrite of a real document, which
// never fails: a broken step logs and keeps its input.

#include "../support/fuzz_input.h"
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include "services/tessarine_service.h"

namespace {

const char* const document = R"({"pki":{"ca":"x","cert":"y","key":"z"},)"
                             R"("static_host_map":{"100.64.0.1":["lighthouse.example:4242"]},)"
                             R"("lighthouse":{"am_lighthouse":false,"hosts":["100.64.0.1"]},)"
                             R"("relay":{"relays":["100.64.0.1"],"use_relays":true},)"
                             R"("tun":{"dev":"halvex0"},"firewall":{"inbound":[],"outbound":[]}})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    DeviceList devices;
    try {
        devices = TessarineService::parseDevicesReply(QString::fromUtf8(fuzz::bytes(data, size)));
    } catch (const Exception& error) {
        if (!error.message().startsWith(QLatin1String("Malformed device list reply from lighthouse ("))) {
            fuzz::fail("a refusal without the lighthouse's wording");
        }
        return 0;
    }
    for (const Json& device : devices) {
        if (!device.is_object()) {
            fuzz::fail("a device that is not an object");
        }
    }
    if (TessarineService::getHalvexNodeDNSIPs(devices).size() > 2) {
        fuzz::fail("more than two DNS addresses");
    }
    const QString input = QString::fromUtf8(document);
    const QString rewritten = applyPublicDevicesConfig(input, devices, [](const QString&) {});
    try {
        (void)decodeDocument(rewritten);
    } catch (const std::exception&) {
        fuzz::fail("the topology rewrite produced a document that does not read back");
    }
    return 0;
}
