// Not a test: prints how long the static host probe takes for many hosts and
// how much CPU the pure configuration steps spend on a large document.
#include "config_manip.h"
#include "core/json.h"
#include "document/yaml_to_json.h"
#include "support/await_task.h"
#include "support/temp_settings.h"
#include "support/udp_responder.h"

#include "services/config_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <ctime>
#include <memory>
#include <vector>

using namespace halvex;

namespace {

// Qt::endl also flushes, so each line shows at once.
void report(const QString& line)
{
    QTextStream(stdout) << line << Qt::endl;
}

// Half of the hosts answer the probe, the other half never do.
void probeWallTime(int hostCount)
{
    std::vector<std::unique_ptr<test::UdpResponder>> responders;
    Json map = Json::object();
    for (int i = 0; i < hostCount; ++i) {
        responders.push_back(std::make_unique<test::UdpResponder>(i % 2 == 0 ? 1 : 0));
        // Keys follow 10.1.x.y with x = i / 250 and y = i % 250 + 1, keeping the last octet in
        // 1..250; i = 251 gives 10.1.1.2.
        map[QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1).toStdString()] =
            Json::array({responders.back()->endpoint().toStdString()});
    }
    const QString document = QString::fromStdString(Json{{"static_host_map", map}}.dump());
    QElapsedTimer wall;
    wall.start();
    // The log callback is empty; wall time covers the whole probe, and the count printed
    // afterwards is the number of entries left in static_host_map.
    const QString result = test::awaitTask(validateStaticHosts(document, [](const QString&) {}));
    const qint64 elapsed = wall.elapsed();
    const std::size_t kept = Json::parse(result.toStdString()).at("static_host_map").size();
    report(QStringLiteral("validateStaticHosts, %1 hosts, half silent: %2 ms wall, %3 kept")
               .arg(hostCount)
               .arg(elapsed)
               .arg(kept));
    QTest::qWait(1200); // let abandoned attempts close their sockets
}

QString largeDocument(int entries)
{
    // Long ca (4000 characters) and cert (2000 characters) strings give the document bulk beyond
    // the host map.
    Json document{{"pki", {{"ca", std::string(4000, 'c')}, {"cert", std::string(2000, 'k')}, {"key", "k"}}}};
    Json map = Json::object();
    Json hosts = Json::array();
    for (int i = 0; i < entries; ++i) {
        const std::string ip = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        map[ip] = Json::array({"lighthouse-" + std::to_string(i) + ".example.net:4242", "203.0.113.7:4242"});
        hosts.push_back(ip);
    }
    document["static_host_map"] = map;
    document["lighthouse"] = {{"am_lighthouse", false}, {"hosts", hosts}};
    document["relay"] = {{"relays", hosts}};
    document["tsrn_lighthouse_names"] = Json::array();
    return QString::fromStdString(setYAMLDefaults(document).dump());
}

double cpuMilliseconds(const std::function<void()>& work, int rounds)
{
    const std::clock_t start = std::clock();
    for (int i = 0; i < rounds; ++i) {
        work();
    }
    // std::clock measures process CPU time, not wall time, and the total is divided per round: 50
    // ms over 10 rounds reports 5.
    return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / rounds;
}

void pureStepsCpuTime()
{
    test::TempSettings store;
    AllowedDevices allowed;
    for (int i = 0; i < 100; ++i) {
        // 100 devices, alternately true and false, saved into the temporary settings that live
        // until this function returns.
        allowed.set(QStringLiteral("device-%1").arg(i), i % 2 == 0);
    }
    ConfigService::saveAllowedDevices(allowed);

    const QString document = largeDocument(10500);
    DeviceList devices;
    for (int i = 0; i < 500; ++i) {
        devices.push_back(Json{{"ip", "10.3.0." + std::to_string(i % 250)},
                               {"name", "device-" + std::to_string(i)},
                               {"isLighthouse", i % 50 == 0},
                               {"isRelay", i % 25 == 0},
                               {"publicHostname", "host.example.net"},
                               {"halvexNode", i % 100 == 0 ? 1 : 0}});
    }
    report(QStringLiteral("document size: %1 bytes").arg(document.toUtf8().size()));
    const auto quiet = [](const QString&) {
    };
    const int rounds = 10;
    report(
        QStringLiteral("applyExitNodeConfig: %1 ms CPU")
            .arg(cpuMilliseconds([&] { applyExitNodeConfig(document, QStringLiteral("10.2.0.1"), quiet); }, rounds)));
    report(QStringLiteral("applyDNSAddresses: %1 ms CPU")
               .arg(cpuMilliseconds([&] { applyDNSAddresses(document, quiet); }, rounds)));
    report(QStringLiteral("applyFirewallRules: %1 ms CPU")
               .arg(cpuMilliseconds([&] { applyFirewallRules(document, quiet); }, rounds)));
    report(QStringLiteral("applyRelaySettings: %1 ms CPU")
               .arg(cpuMilliseconds([&] { applyRelaySettings(document, quiet); }, rounds)));
    report(QStringLiteral("applyPublicDevicesConfig: %1 ms CPU")
               .arg(cpuMilliseconds([&] { applyPublicDevicesConfig(document, devices, quiet); }, rounds)));
    const std::string text = document.toStdString();
    // The YAML reader is given the same text the steps above used, followed by the defaults step.
    report(QStringLiteral("import (YAML reader + defaults) of the same text: %1 ms CPU")
               .arg(cpuMilliseconds([&] { setYAMLDefaults(yamlToJson(text)); }, rounds)));
}

} // namespace

// The CPU measurements run first, then the probe at 20, 200 and 400 hosts; QCoreApplication
// provides the event loop that qWait drives.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pureStepsCpuTime();
    probeWallTime(20);
    probeWallTime(200);
    probeWallTime(400);
    return 0;
}
