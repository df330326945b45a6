#pragma once

#include "config_manip.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace halvex {

// Where and how long the device list request goes. Tests point it at their
// own server and shorten the limits.
struct NatsFetchSettings
{
    static constexpr int defaultPort = 4222;
    static constexpr std::chrono::milliseconds defaultConnectLimit{4000};
    static constexpr std::chrono::milliseconds defaultReplyLimit{8000};
    static constexpr std::chrono::milliseconds defaultWholeFetchLimit{15000};

    int port = defaultPort;
    std::chrono::milliseconds connectLimit = defaultConnectLimit;
    std::chrono::milliseconds replyLimit = defaultReplyLimit;
    std::chrono::milliseconds wholeFetchLimit = defaultWholeFetchLimit;
};

// The network's device directory: the list the lighthouse publishes over
// NATS, and the address choices drawn from the document or the list.
class TessarineService final
{
public:
    TessarineService() = delete;

    static constexpr const char* devicesSubject = "halvex._global_.tessarine.public-devices";

    // Fetches the device list from the lowest lighthouse and caches it when it
    // is not empty. Fails with an Exception; the API key never appears in a
    // log line or a failure.
    static QCoro::Task<DeviceList>
    fetchPublicDevices(LogCallback log, QString documentText, NatsFetchSettings settings = {});

    // Throws Exception("Malformed device list reply from lighthouse (...)").
    static DeviceList parseDevicesReply(const QString& replyText);

    // Throw nlohmann errors when `lighthouse` or its `hosts` has the wrong kind.
    static std::optional<QString> getLowestLighthouseIP(const Json& document);
    static QStringList getLighthouseDNSIPs(const Json& document);
    static QStringList getHalvexNodeDNSIPs(const DeviceList& devices);

    // Addresses first (IPv4 before IPv6, byte by byte), then names as texts.
    static int compareIPs(const QString& a, const QString& b);

private:
    static QCoro::Task<DeviceList> _requestDevices(LogCallback log,
                                                   QString apiKey,
                                                   QString deviceName,
                                                   QString lighthouseIp,
                                                   std::function<void()> connectionMade,
                                                   NatsFetchSettings settings);
    static std::optional<QByteArray> _ipSortKey(const QString& text);
    static QStringList sortedLighthouseHosts(const Json& document);
};

} // namespace halvex
