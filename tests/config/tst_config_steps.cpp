/*
 * Checks the steps that rewrite a stored configuration before use: exit node, DNS addresses,
 * firewall rules, relay settings, and the merge of the public device list. Each step takes the
 * JSON text and a LogCallback and returns new text. Settings a step reads, such as the cached
 * device list, allowed devices and the relay switch, are first written through ConfigService
 * inside a test::TempSettings. applyAllConfigProcessing chains the steps. Its tests check that a
 * failing step logs one error line, leaves the text as it was, and lets the steps after it run.
 */
#include "config_manip.h"
#include "core/json.h"
#include "support/await_task.h"
#include "support/temp_settings.h"

#include "services/config_service.h"

#include <QFile>
#include <QTest>

using namespace halvex;

namespace {

QString compact(const char* json)
{
    // Parses and dumps again, so expected JSON can be written across lines with spaces while key
    // order is kept.
    return QString::fromStdString(Json::parse(json).dump());
}

QString fixture(const QString& name)
{
    // If a fixture cannot be opened, qFatal ends the run at once instead of letting a test compare
    // against empty text.
    QFile file(QStringLiteral(HALVEX_TESTS_DIR "/config/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture");
    }
    return QString::fromUtf8(file.readAll());
}

// Each element of the JSON array is pushed as it is, object or not, so rows can feed malformed
// entries such as a bare string to the code under test.
DeviceList devices(const char* json)
{
    DeviceList list;
    for (const Json& device : Json::parse(json)) {
        list.push_back(device);
    }
    return list;
}

// Collects every line a step logs. The callback captures this, so the Log must outlive every use
// of the callback, as each test's local Log does.
struct Log
{
    QStringList lines;
    LogCallback callback()
    {
        return [this](const QString& line) {
            lines.append(line);
        };
    }
};

} // namespace

class ConfigStepsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitNode_data()
    {
        // A null QString row means no exit node was chosen and becomes std::nullopt below.
        QTest::addColumn<QString>("exitNode"); // null: none chosen
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("line");
        const QString routed = QStringLiteral("No exit node configured, using default routing");
        // A chosen address overwrites tsrn_config_via_ip in place, so it stays the first key. NIL,
        // an empty string and no choice all remove the key and log the default-routing line.
        QTest::newRow("chosen") << "192.168.201.7" << compact(R"({"tsrn_config_via_ip":"192.168.201.7","a":1})")
                                << "Applying exit node configuration: 192.168.201.7";
        QTest::newRow("NIL") << "NIL" << compact(R"({"a":1})") << routed;
        QTest::newRow("empty") << "" << compact(R"({"a":1})") << routed;
        QTest::newRow("none") << QString() << compact(R"({"a":1})") << routed;
    }

    void exitNode()
    {
        QFETCH(QString, exitNode);
        QFETCH(QString, result);
        QFETCH(QString, line);
        Log log;
        const auto chosen = exitNode.isNull() ? std::nullopt : std::optional<QString>(exitNode);
        // The input always carries an old tsrn_config_via_ip, so every row shows whether the step
        // replaces it or removes it.
        QCOMPARE(applyExitNodeConfig(compact(R"({"tsrn_config_via_ip":"old","a":1})"), chosen, log.callback()), result);
        QCOMPARE(log.lines, QStringList{line});
    }

    void dnsAddresses_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("result"); // empty: the input unchanged
        QTest::addColumn<QString>("line");
        // Only devices with a nonzero halvexNode count, so the one with 0 is left out. The
        // expected list is in ascending address order and replaces the existing DNS value.
        QTest::newRow("server nodes override")
            << R"([{"ip":"10.0.0.10","halvexNode":1},{"ip":"10.0.0.9","halvexNode":2},{"ip":"10.0.0.1","halvexNode":0}])"
            << compact(R"({"tsrn_dns_addresses":"1.1.1.1"})")
            << compact(R"({"tsrn_dns_addresses":"10.0.0.9,10.0.0.10"})")
            << "DNS addresses from halvex nodes: 10.0.0.9,10.0.0.10";
        // With an empty cache, an existing tsrn_dns_addresses takes precedence over the lighthouse
        // hosts, and the text is returned unchanged.
        QTest::newRow("existing kept") << "[]"
                                       << compact(
                                              R"({"tsrn_dns_addresses":"1.1.1.1","lighthouse":{"hosts":["9.9.9.9"]}})")
                                       << QString()
                                       << "No cached halvex node found, keeping existing DNS addresses: 1.1.1.1";
        // With no cache and no DNS value, the lighthouse hosts supply it. Of the three hosts, the
        // expected value holds the two numerically lowest in ascending order, and the key is
        // appended at the end.
        QTest::newRow("bootstrapped from lighthouses")
            << "[]" << compact(R"({"lighthouse":{"hosts":["192.168.201.10","192.168.201.9","192.168.201.1"]}})")
            << compact(R"({"lighthouse":{"hosts":["192.168.201.10","192.168.201.9","192.168.201.1"]},
                           "tsrn_dns_addresses":"192.168.201.1,192.168.201.9"})")
            << "No cached device list, bootstrapping DNS from lighthouses: 192.168.201.1,192.168.201.9";
        // An empty DNS string counts as unknown, so nothing is bootstrapped and the text stays
        // unchanged.
        QTest::newRow("nothing known") << "[]" << compact(R"({"tsrn_dns_addresses":""})") << QString()
                                       << "No halvex node DNS addresses known, DNS will be left untouched";
        // A lighthouse section that is not a mapping fails inside the step: the error is logged
        // and the input returned unchanged.
        QTest::newRow("broken lighthouse section")
            << "[]" << compact(R"({"lighthouse":["x"]})") << QString()
            << "Error applying DNS addresses: FormatException: lighthouse must be a mapping, not array";
    }

    void dnsAddresses()
    {
        QFETCH(QString, cache);
        QFETCH(QString, document);
        QFETCH(QString, result);
        QFETCH(QString, line);
        test::TempSettings settings;
        // The cache row is stored first because applyDNSAddresses reads the device list from
        // settings rather than taking it as a parameter.
        ConfigService::saveCachedPublicDevices(devices(cache.toUtf8().constData()));
        Log log;
        QCOMPARE(applyDNSAddresses(document, log.callback()), result.isEmpty() ? document : result);
        QCOMPARE(log.lines, QStringList{line});
    }

    void firewall_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("firewall");
        QTest::addColumn<QString>("line");
        // Inbound rules are rebuilt in a fixed order: one icmp rule open to any host, then one
        // rule per lighthouse name, then one per allowed device.
        const char* lighthouseAndLaptop = R"({"conntrack":{"x":1},"inbound":[
            {"port":"any","proto":"icmp","host":"any"},{"port":"any","proto":"any","host":"lh-1"},
            {"port":"any","proto":"any","host":"laptop"}],"inbound_action":"allow",
            "outbound":[{"port":"any","proto":"any","host":"any"}]})";
        // The stored inbound list is replaced, conntrack and inbound_action are kept, and an
        // outbound rule is added. The logged count covers only allowed devices, not the
        // lighthouse.
        QTest::newRow("lighthouse and allowed device")
            << compact(R"({"firewall":{"conntrack":{"x":1},"inbound":[1,2,3],"inbound_action":"allow"},
                           "tsrn_lighthouse_names":["lh-1"]})")
            << compact(lighthouseAndLaptop) << "Updated firewall rules: 1 devices allowed";
        // A null firewall first gets the default section, whose inbound rules are then rebuilt.
        // With no lighthouse names, only the icmp and laptop rules remain.
        QTest::newRow("default section")
            << compact(R"({"firewall":null})")
            << compact(R"({"conntrack":{"default_timeout":"10m","tcp_timeout":"12m","udp_timeout":"3m"},
                "inbound":[{"port":"any","proto":"icmp","host":"any"},{"port":"any","proto":"any","host":"laptop"}],
                "outbound":[{"port":"any","proto":"any","host":"any"}],"inbound_action":"drop","outbound_action":"drop"})")
            << "Updated firewall rules: 1 devices allowed";
    }

    void firewall()
    {
        QFETCH(QString, document);
        QFETCH(QString, firewall);
        QFETCH(QString, line);
        test::TempSettings settings;
        AllowedDevices allowed;
        // Only devices set to true get a rule. The phone is stored but switched off, so one device
        // is counted.
        allowed.set(QStringLiteral("laptop"), true);
        allowed.set(QStringLiteral("phone"), false);
        ConfigService::saveAllowedDevices(allowed);
        Log log;
        const Json result = Json::parse(applyFirewallRules(document, log.callback()).toStdString());
        QCOMPARE(QString::fromStdString(result.at("firewall").dump()), firewall);
        QCOMPARE(log.lines, QStringList{line});
    }

    void firewallWithNothingAllowedLetsOnlyPingsIn()
    {
        test::TempSettings settings;
        Log log;
        // With no allowed devices saved and no firewall section, the step creates the section, and
        // the inbound list holds only the icmp rule.
        const Json result = Json::parse(applyFirewallRules(QStringLiteral("{}"), log.callback()).toStdString());
        QCOMPARE(QString::fromStdString(result.at("firewall").at("inbound").dump()),
                 compact(R"([{"port":"any","proto":"icmp","host":"any"}])"));
        QCOMPARE(log.lines, QStringList{QStringLiteral("Updated firewall rules: 0 devices allowed")});
    }

    void relays_data()
    {
        QTest::addColumn<int>("stored"); // -1: absent
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("result");
        // With no stored setting, use_relays defaults to true, and a missing relay section is
        // created with am_relay false and an empty relays list.
        QTest::newRow("absent setting, no section")
            << -1 << compact(R"({})") << compact(R"({"relay":{"am_relay":false,"relays":[],"use_relays":true}})");
        // A stored false overrides use_relays, while the rest of the existing section, am_relay
        // true included, is left alone.
        QTest::newRow("switched off, section kept")
            << 0 << compact(R"({"relay":{"use_relays":true,"am_relay":true,"relays":["r"]}})")
            << compact(R"({"relay":{"use_relays":false,"am_relay":true,"relays":["r"]}})");
    }

    void relays()
    {
        QFETCH(int, stored);
        QFETCH(QString, document);
        QFETCH(QString, result);
        test::TempSettings settings;
        // Only rows with a stored value write the setting, so the -1 row exercises the default.
        if (stored >= 0) {
            ConfigService::saveUseRelays(stored == 1);
        }
        Log log;
        QCOMPARE(applyRelaySettings(document, log.callback()), result);
        QCOMPARE(log.lines.size(), 1);
        // Only the line's prefix is compared, not the value after it, and exactly one line must be
        // written.
        QVERIFY(log.lines.first().startsWith(QStringLiteral("Relay settings: use_relays=")));
    }

    void everyStepFencesItsFailure()
    {
        test::TempSettings settings;
        // Text that is not JSON makes each of the six steps fail in turn.
        const QString broken = QStringLiteral("not json {");
        Log log;
        // When every step fails, the chain returns the input unchanged. Each step adds exactly one
        // error line, in the order of the prefixes below.
        QCOMPARE(test::awaitTask(applyAllConfigProcessing(broken, QStringLiteral("10.0.0.1"), log.callback())), broken);
        const QStringList prefixes{QStringLiteral("Error applying exit node config: "),
                                   QStringLiteral("Error applying DNS addresses: "),
                                   QStringLiteral("Error applying firewall rules: "),
                                   QStringLiteral("Error applying relay settings: "),
                                   QStringLiteral("Error resolving static host DNS: "),
                                   QStringLiteral("Error validating static hosts: ")};
        QCOMPARE(log.lines.size(), prefixes.size());
        for (qsizetype i = 0; i < prefixes.size(); ++i) {
            QVERIFY2(log.lines[i].startsWith(prefixes[i]), qPrintable(log.lines[i]));
        }
    }

    void aBrokenSectionStopsOnlyItsOwnStep()
    {
        test::TempSettings settings;
        Log log;
        // The firewall value is a string, which the firewall step refuses, yet the relay step
        // after it still adds its section.
        const QString document = compact(R"({"firewall":"open","tsrn_lighthouse_names":[1]})");
        const QString processed = test::awaitTask(applyAllConfigProcessing(document, std::nullopt, log.callback()));
        const Json result = Json::parse(processed.toStdString());
        QVERIFY(result.at("firewall") == Json("open"));
        // use_relays is true because this test saves no relay setting, so the default applies.
        QVERIFY(result.at("relay").at("use_relays") == Json(true));
        QVERIFY(log.lines.contains(QStringLiteral("Error applying firewall rules: FormatException: firewall must be a "
                                                  "mapping, not string")));
    }

    void processingNeverTouchesTheStoredDocument()
    {
        test::TempSettings settings;
        // saveConfig stores a converted and completed document, and processing below runs on a
        // copy of that text.
        ConfigService::saveConfig(QStringLiteral("pki: {cert: c}\nlighthouse: {hosts: [192.168.201.1]}\n"));
        const auto stored = ConfigService::loadSavedConfig();
        Log log;
        const QString processed =
            test::awaitTask(applyAllConfigProcessing(*stored, QStringLiteral("192.168.201.7"), log.callback()));
        // Processing with an exit node must produce different text, so an unchanged stored value
        // afterwards shows that no step wrote back.
        QVERIFY(processed != *stored);
        QCOMPARE(ConfigService::loadSavedConfig(), stored);
        // Static host validation is the last step, and when there are no static hosts it ends the
        // log with this line.
        QCOMPARE(log.lines.last(), QStringLiteral("No static hosts to validate"));
    }

    void publicDeviceMerge_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("summary");

        // A device that is both lighthouse and relay appears in relays, in the lighthouse hosts
        // and in tsrn_lighthouse_names. Its comma-separated publicHostname becomes two
        // static_host_map endpoints, each given port 4242 because no port is set.
        QTest::newRow("lighthouse that is also a relay")
            << compact(R"({"pki":{}})") << R"([{"ip":"192.168.201.1","name":"lh-1","isLighthouse":true,"isRelay":true,
                    "publicHostname":"lh.example.net, 203.0.113.5"}])"
            << compact(R"({"pki":{},"relay":{"am_relay":false,"relays":["192.168.201.1"],"use_relays":true},
                "lighthouse":{"am_lighthouse":false,"hosts":["192.168.201.1"]},
                "static_host_map":{"192.168.201.1":["lh.example.net:4242","203.0.113.5:4242"]},
                "exit_nodes":[],"tsrn_lighthouse_names":["lh-1"]})")
            << "Applied public devices config: 1 relays, 1 lighthouses, 0 exit nodes";
        // Only a boolean true makes a relay, so the string "true" is ignored. A lighthouse without
        // an ip and a non-object entry are skipped. With no lighthouse in the list, the existing
        // lighthouse section and static_host_map are kept.
        QTest::newRow("no lighthouse in the list")
            << fixture(QStringLiteral("topology.json"))
            << R"([{"ip":"192.168.201.20","isRelay":true,"isExitNode":true,"name":"r"},
                   {"ip":"192.168.201.21","isRelay":"true"},{"name":"no-ip","isLighthouse":true},"junk"])"
            << compact(R"({"pki":{"cert":"c"},"relay":{"am_relay":false,"relays":["192.168.201.20"],"use_relays":false},
                "lighthouse":{"am_lighthouse":false,"hosts":["192.168.201.9"]},
                "static_host_map":{"192.168.201.9":["old.example.net:4242"],"192.168.201.50":["10.1.1.1:4242"]},
                "tsrn_dns_addresses":"192.168.201.9","exit_nodes":["192.168.201.20"],"tsrn_lighthouse_names":[]})")
            << "Applied public devices config: 1 relays, 0 lighthouses, 1 exit nodes";
        // A listed lighthouse replaces its own static_host_map entry with its trimmed, non-empty
        // hostnames at its port, 4243 here. Other entries stay, and the device with halvexNode 1
        // becomes the DNS address.
        QTest::newRow("lighthouse replaces its endpoints, others stay, server node sets DNS")
            << fixture(QStringLiteral("topology.json"))
            << R"([{"ip":"192.168.201.9","name":"lh","isLighthouse":true,"port":4243,
                    "publicHostname":" a.example.net ,  b.example.net,"},
                   {"ip":"192.168.201.2","halvexNode":1}])"
            << compact(R"({"pki":{"cert":"c"},"relay":{"am_relay":false,"relays":[],"use_relays":false},
                "lighthouse":{"am_lighthouse":false,"hosts":["192.168.201.9"]},
                "static_host_map":{"192.168.201.9":["a.example.net:4243","b.example.net:4243"],
                                   "192.168.201.50":["10.1.1.1:4242"]},
                "tsrn_dns_addresses":"192.168.201.2","exit_nodes":[],"tsrn_lighthouse_names":["lh"]})")
            << "Applied public devices config: 0 relays, 1 lighthouses, 0 exit nodes";
    }

    void publicDeviceMerge()
    {
        QFETCH(QString, document);
        QFETCH(QString, devices);
        QFETCH(QString, result);
        QFETCH(QString, summary);
        Log log;
        // The helper is called as ::devices because the fetched QString named devices hides it.
        QCOMPARE(applyPublicDevicesConfig(document, ::devices(devices.toUtf8().constData()), log.callback()), result);
        // Only the closing summary line is checked, so other lines logged before it do not matter.
        QCOMPARE(log.lines.last(), summary);
    }

    void publicDeviceMergeKeepsItsInputWhenItCannotApply_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("line");
        // An empty device list returns the input text byte for byte, spaces included, instead of
        // reparsing and compacting it.
        QTest::newRow("empty list, text kept byte for byte")
            << "{ \"a\" : 1 }"
            << "[]"
            << "Empty public device list, keeping the existing configuration";
        // A relay section that is not a mapping makes the step fail, so the error is logged and
        // the input returned unchanged.
        QTest::newRow("relay not a mapping")
            << "{\"relay\":[1]}"
            << R"([{"ip":"1.2.3.4","isRelay":true}])"
            << "Error applying public devices config: FormatException: relay must be a mapping, not array";
        // Text that is not JSON fails the same way; only the prefix of the logged line is fixed.
        QTest::newRow("not JSON") << "nope"
                                  << R"([{"ip":"1.2.3.4"}])"
                                  << "Error applying public devices config: ";
    }

    void publicDeviceMergeKeepsItsInputWhenItCannotApply()
    {
        QFETCH(QString, document);
        QFETCH(QString, devices);
        QFETCH(QString, line);
        Log log;
        // Every row must return its input exactly as given and log a single line.
        QCOMPARE(applyPublicDevicesConfig(document, ::devices(devices.toUtf8().constData()), log.callback()), document);
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().startsWith(line), qPrintable(log.lines.first()));
    }
};

QTEST_MAIN(ConfigStepsTest)
#include "tst_config_steps.moc"
