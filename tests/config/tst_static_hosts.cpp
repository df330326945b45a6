/*
 * Tests the static-host helpers: splitting endpoints into host and port, IPv4 CIDR membership,
 * rewriting static_host_map with DNS answers, UDP probing of endpoints, and pruning overlay IPs
 * that no endpoint answers for. Each test builds a JSON document and runs the coroutine to
 * completion with test::awaitTask. It then compares the returned text and the lines gathered by a
 * Log against exact expectations. A scripted resolver and loopback UDP responders take the place
 * of DNS and peers, and quickOptions keeps every wait short. Tests that leave probes running call
 * settle before the next test starts.
 */
#include "config/static_host_probe.h"
#include "config_manip.h"
#include "core/errors.h"
#include "core/json.h"
#include "support/await_task.h"
#include "support/scripted_host_resolver.h"
#include "support/udp_responder.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

// Parses and dumps the JSON so that expectations written across several lines with spaces compare
// equal to the compact text the code under test returns; both sides go through the same dump.
QString compact(const QString& json)
{
    return QString::fromStdString(Json::parse(json.toStdString()).dump());
}

// Keeps every logged line in order, so a test can compare the whole sequence or only its last
// line.
struct Log
{
    QStringList lines;
    LogCallback callback()
    {
        // The lambda captures this, so the Log must outlive every call; each test keeps it on the
        // stack until its awaited task has finished.
        return [this](const QString& line) {
            lines.append(line);
        };
    }
};

// Short limits so silent endpoints cost tens of milliseconds, not seconds.
StaticHostOptions quickOptions(HostResolver* resolver = nullptr)
{
    StaticHostOptions options;
    options.resolver = resolver;
    // With a 200 ms lookup limit, slow.example.net, which is scripted to answer after 1000 ms,
    // times out in the resolution test.
    options.lookupLimit = 200ms;
    options.pingLookupLimit = 100ms;
    options.pingSilenceLimit = 100ms;
    options.attemptLimit = 100ms;
    return options;
}

// Abandoned attempts end by their own limits; let them before the next test.
void settle()
{
    // 150 ms is longer than each 100 ms limit in quickOptions, so a probe left over from one test
    // has ended before the next test opens its responders.
    QTest::qWait(150);
}

} // namespace

// Each private slot is a test; a slot with a _data suffix supplies rows that QFETCH reads in the
// slot of the same name.
class StaticHostsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the splitting rules: surrounding spaces are trimmed, a missing or empty port
    // becomes 4242, brackets around an IPv6 host are removed, an unbracketed text with several
    // colons stays whole as the host, and the port text is not checked.
    void splitHostPort_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("IPv4 with port") << "1.2.3.4:4243"
                                        << "1.2.3.4"
                                        << "4243";
        QTest::newRow("name without port") << "lh.example.net"
                                           << "lh.example.net"
                                           << "4242";
        QTest::newRow("trimmed") << "  lh.example.net:1 "
                                 << "lh.example.net"
                                 << "1";
        QTest::newRow("bracketed IPv6 with port") << "[2001:db8::1]:4243"
                                                  << "2001:db8::1"
                                                  << "4243";
        QTest::newRow("bracketed IPv6") << "[2001:db8::1]"
                                        << "2001:db8::1"
                                        << "4242";
        QTest::newRow("bracketed IPv6, bare colon") << "[2001:db8::1]:"
                                                    << "2001:db8::1"
                                                    << "4242";
        QTest::newRow("bare IPv6") << "2001:db8::1"
                                   << "2001:db8::1"
                                   << "4242";
        // A colon with nothing after it, or nothing before it, does not split the text: the whole
        // text stays the host and the port takes the default.
        QTest::newRow("ends in colon") << "host:"
                                       << "host:"
                                       << "4242";
        QTest::newRow("starts with colon") << ":4242"
                                           << ":4242"
                                           << "4242";
        // Brackets with nothing inside are kept as the host, while the port after them is still
        // split off.
        QTest::newRow("empty brackets") << "[]:80"
                                        << "[]"
                                        << "80";
        QTest::newRow("port not checked") << "host:abc"
                                          << "host"
                                          << "abc";
    }

    // Checks both halves of the pair returned by halvex::splitHostPort for each row.
    void splitHostPort()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, host);
        QFETCH(QString, port);
        const auto split = halvex::splitHostPort(endpoint);
        QCOMPARE(split.first, host);
        QCOMPARE(split.second, port);
    }

    // Only IPv4 counts as inside. Prefixes outside 0..32, a missing or doubled slash, IPv6 on
    // either side and host names all give false. Spaces around the parts are tolerated, and bits
    // past the prefix in the network address are ignored.
    void isIpInCidr_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("network");
        QTest::addColumn<bool>("inside");
        QTest::newRow("inside /24") << "192.168.201.7"
                                    << "192.168.201.0/24" << true;
        QTest::newRow("outside /24") << "192.168.202.7"
                                     << "192.168.201.0/24" << false;
        QTest::newRow("anything in /0") << "8.8.8.8"
                                        << "0.0.0.0/0" << true;
        QTest::newRow("prefix 33") << "10.0.0.1"
                                   << "10.0.0.0/33" << false;
        QTest::newRow("negative prefix") << "10.0.0.1"
                                         << "10.0.0.0/-1" << false;
        // /25 keeps the top bit of the last octet: 130 is 10000010 and shares the 128 network,
        // while 127 is 01111111 and does not.
        QTest::newRow("odd prefix inside") << "10.0.0.130"
                                           << "10.0.0.128/25" << true;
        QTest::newRow("odd prefix outside") << "10.0.0.127"
                                            << "10.0.0.128/25" << false;
        QTest::newRow("host bits ignored") << "10.1.2.3"
                                           << "10.1.2.200/16" << true;
        QTest::newRow("spaces around parts") << "10.1.2.3"
                                             << " 10.1.0.0 / 16 " << true;
        QTest::newRow("IPv6 address") << "2001:db8::1"
                                      << "0.0.0.0/0" << false;
        QTest::newRow("IPv6 network") << "2001:db8::1"
                                      << "2001:db8::/32" << false;
        QTest::newRow("no prefix") << "10.0.0.1"
                                   << "10.0.0.0" << false;
        QTest::newRow("two slashes") << "10.0.0.1"
                                     << "10.0.0.0/8/8" << false;
        QTest::newRow("name") << "lh.example.net"
                              << "10.0.0.0/8" << false;
    }

    void isIpInCidr()
    {
        QFETCH(QString, address);
        QFETCH(QString, network);
        QFETCH(bool, inside);
        QCOMPARE(halvex::isIpInCidr(address, network), inside);
    }

    // The scripted resolver returns fixed answers for each name, and it answers slow.example.net
    // only after a 1000 ms delay.
    void resolution()
    {
        test::ScriptedHostResolver resolver;
        resolver.script(QStringLiteral("dual.example.net"),
                        {QStringLiteral("2001:db8::5"), QStringLiteral("203.0.113.5"), QStringLiteral("203.0.113.6")});
        resolver.script(QStringLiteral("v6.example.net"), {QStringLiteral("2001:db8::7")});
        resolver.script(QStringLiteral("tunnel.example.net"), {QStringLiteral("192.168.201.1")});
        resolver.script(QStringLiteral("mixed.example.net"),
                        {QStringLiteral("192.168.201.3"), QStringLiteral("198.51.100.3")});
        resolver.script(QStringLiteral("same.example.net"), {QStringLiteral("203.0.113.9")});
        resolver.script(QStringLiteral("slow.example.net"), {QStringLiteral("203.0.113.10")}, 1000ms);

        const QString document = compact(QStringLiteral(R"({"tsrn_ip_range":"192.168.201.0/24","static_host_map":{
            "192.168.201.1":["dual.example.net:4243","[2001:db8::1]","tunnel.example.net"],
            "192.168.201.2":["203.0.113.9:4242","same.example.net","same.example.net","v6.example.net"],
            "192.168.201.3":["mixed.example.net:5000","unknown.example.net","slow.example.net"],
            "192.168.201.4":[]}})"));
        Log log;
        const QString result = test::awaitTask(resolveStaticHostDNS(document, log.callback(), quickOptions(&resolver)));

        QCOMPARE(result, compact(QStringLiteral(R"({"tsrn_ip_range":"192.168.201.0/24","static_host_map":{
            "192.168.201.1":["203.0.113.5:4243","[2001:db8::1]:4242","tunnel.example.net:4242"],
            "192.168.201.2":["203.0.113.9:4242","[2001:db8::7]:4242"],
            "192.168.201.3":["198.51.100.3:5000","unknown.example.net:4242","slow.example.net:4242"],
            "192.168.201.4":[]},
            "tsrn_static_host_hostnames":{
            "192.168.201.1":["dual.example.net:4243","tunnel.example.net:4242"],
            "192.168.201.2":["same.example.net:4242","v6.example.net:4242"],
            "192.168.201.3":["mixed.example.net:5000","unknown.example.net:4242","slow.example.net:4242"]}})")));
        // Looked up one after the other, in document order.
        QCOMPARE(resolver.lookedUp(),
                 (QStringList{QStringLiteral("dual.example.net"),
                              QStringLiteral("tunnel.example.net"),
                              QStringLiteral("same.example.net"),
                              QStringLiteral("same.example.net"),
                              QStringLiteral("v6.example.net"),
                              QStringLiteral("mixed.example.net"),
                              QStringLiteral("unknown.example.net"),
                              QStringLiteral("slow.example.net")}));
        const QStringList expected{
            QStringLiteral("Resolving DNS for static host entries..."),
            QStringLiteral("DNS Resolved dual.example.net to 203.0.113.5"),
            QStringLiteral("Ignored 1 tessarine overlay answer(s) for tunnel.example.net (tunnel DNS still active?)"),
            QStringLiteral("Failed to get DNS record for tunnel.example.net: Exception: DNS returned no address for "
                           "the domain. Keeping the hostname so nebula can resolve it at runtime"),
            QStringLiteral("DNS Resolved same.example.net to 203.0.113.9 (duplicate, skipping)"),
            QStringLiteral("DNS Resolved same.example.net to 203.0.113.9 (duplicate, skipping)"),
            QStringLiteral("DNS Resolved v6.example.net to 2001:db8::7"),
            QStringLiteral("Ignored 1 tessarine overlay answer(s) for mixed.example.net (tunnel DNS still active?)"),
            QStringLiteral("DNS Resolved mixed.example.net to 198.51.100.3"),
            QStringLiteral("Failed to get DNS record for unknown.example.net: Exception: Host not found. Keeping the "
                           "hostname so nebula can resolve it at runtime"),
            QStringLiteral("Failed to get DNS record for slow.example.net: Exception: DNS lookup of slow.example.net "
                           "timed out. Keeping the hostname so nebula can resolve it at runtime"),
            QStringLiteral("No usable destination for 192.168.201.4, keeping the original entries"),
            QStringLiteral("Kept 3 hostname-backed static host(s) for runtime DNS rechecks"),
            QStringLiteral("DNS resolution completed for static hosts"),
        };
        QCOMPARE(log.lines, expected);
    }

    // Even with no names to look up, the output gains an empty tsrn_static_host_hostnames object,
    // and the bare IP receives the default port.
    void resolutionWithoutNamesStillWritesTheHostnameMap()
    {
        Log log;
        const QString result = test::awaitTask(resolveStaticHostDNS(
            QStringLiteral(R"({"static_host_map":{"10.0.0.1":["1.2.3.4"]}})"), log.callback(), quickOptions()));
        QCOMPARE(
            result,
            QStringLiteral(R"({"static_host_map":{"10.0.0.1":["1.2.3.4:4242"]},"tsrn_static_host_hostnames":{}})"));
    }

    // Either loopback family is accepted because the system decides which address comes first; the
    // hostname map must still hold the name with its port.
    void theSystemResolverAnswersForLocalhost()
    {
        Log log;
        StaticHostOptions options; // the real resolver, real limits
        const QString result = test::awaitTask(resolveStaticHostDNS(
            QStringLiteral(R"({"static_host_map":{"10.0.0.1":["localhost:4242"]}})"), log.callback(), options));
        const Json document = Json::parse(result.toStdString());
        const std::string endpoint = document.at("static_host_map").at("10.0.0.1").at(0).get<std::string>();
        QVERIFY2(endpoint == "127.0.0.1:4242" || endpoint == "[::1]:4242", endpoint.c_str());
        QCOMPARE(QString::fromStdString(document.at("tsrn_static_host_hostnames").dump()),
                 QStringLiteral(R"({"10.0.0.1":["localhost:4242"]})"));
    }

    // Each malformed document must come back unchanged, with the failure reported only in the last
    // log line; a missing or null map is not an error but ends resolution with its own message.
    void resolutionFencesBadDocuments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("line");
        QTest::newRow("no map") << "{}"
                                << "No static hosts to resolve DNS";
        QTest::newRow("null map") << R"({"static_host_map":null})"
                                  << "No static hosts to resolve DNS";
        QTest::newRow("map is a list") << R"({"static_host_map":[1]})"
                                       << "Error resolving static host DNS: FormatException: static_host_map must be "
                                          "a mapping, not array";
        QTest::newRow("entry not a list")
            << R"({"static_host_map":{"10.0.0.1":"1.2.3.4"}})"
            << "Error resolving static host DNS: FormatException: static_host_map entry 10.0.0.1 must be a list, not "
               "string";
        QTest::newRow("range not a text")
            << R"({"tsrn_ip_range":24,"static_host_map":{"10.0.0.1":["1.2.3.4"]}})"
            << "Error resolving static host DNS: FormatException: tsrn_ip_range must be a text, not number";
    }

    void resolutionFencesBadDocuments()
    {
        QFETCH(QString, document);
        QFETCH(QString, line);
        Log log;
        // The returned text must be exactly the input text.
        QCOMPARE(test::awaitTask(resolveStaticHostDNS(document, log.callback(), quickOptions())), document);
        QCOMPARE(log.lines.last(), line);
    }

    // One ping against a loopback responder must deliver exactly one datagram whose bytes equal
    // the fixed sequence below; the value pingNebula returns is not checked here.
    void theProbeIsTheNebulaHandshakeDatagram()
    {
        test::UdpResponder responder;
        test::awaitTask(pingNebula(responder.endpoint(), quickOptions()));
        QCOMPARE(responder.received().size(), 1);
        QCOMPARE(responder.received().first().toHex(' '),
                 QByteArray("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"));
    }

    // Each failure is thrown as an Error with an exact text: a target that is not host:port, a
    // port that is not numeric or is above 65535, and a name the resolver cannot answer.
    void pingFailures_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Exception: Invalid target format. Expected host:port";
        QTest::newRow("port not a number") << "127.0.0.1:abc"
                                           << "Exception: Invalid port number";
        QTest::newRow("port out of range") << "127.0.0.1:70000"
                                           << "Exception: Invalid port number";
        QTest::newRow("unknown name") << "nowhere.example.net:4242"
                                      << "Exception: Failed to resolve host: nowhere.example.net";
    }

    void pingFailures()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, message);
        // The resolver has no scripted names, so any name lookup fails.
        test::ScriptedHostResolver resolver;
        try {
            test::awaitTask(pingNebula(endpoint, quickOptions(&resolver)));
            // Reaching this line means pingNebula returned instead of throwing, which fails the
            // row.
            QFAIL("answered");
        } catch (const Error& e) {
            QCOMPARE(e.text(), message);
        }
    }

    // The datagram counts show the behaviour of probeStaticHost: it stops after the first answer,
    // and a silent endpoint receives three attempts before the result is false.
    void probeAttempts_data()
    {
        QTest::addColumn<int>("answerFrom"); // 0: never
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("datagrams");
        QTest::newRow("answers at once") << 1 << true << 1;
        QTest::newRow("answers the second attempt") << 2 << true << 2;
        QTest::newRow("silent") << 0 << false << 3;
    }

    void probeAttempts()
    {
        QFETCH(int, answerFrom);
        QFETCH(bool, reachable);
        QFETCH(int, datagrams);
        test::UdpResponder responder(answerFrom);
        QCOMPARE(test::awaitTask(probeStaticHost(responder.endpoint(), quickOptions())), reachable);
        // The count is read only after settle, so any attempt still in flight has sent its
        // datagram and the number is final.
        settle();
        QCOMPARE(responder.received().size(), datagrams);
    }

    void validationPrunesDeadOverlayIps()
    {
        test::UdpResponder alive;
        test::UdpResponder alsoAlive;
        // One silent endpoint has nothing listening on its port, and the other has a responder
        // that never replies, so both cases count as unreachable.
        const QString silentA = QStringLiteral("127.0.0.1:") + QString::number(test::unusedUdpPort());
        test::UdpResponder mute(0);
        const QString silentB = mute.endpoint();
        const QString document = compact(
            QStringLiteral(R"({"static_host_map":{"10.0.0.1":["%1","%2"],"10.0.0.2":["%3","%1"],"10.0.0.3":["%4"]},
                "relay":{"relays":["10.0.0.1","10.0.0.3"]},"lighthouse":{"hosts":["10.0.0.1","10.0.0.2"]}})")
                .arg(silentA, silentB, alive.endpoint(), alsoAlive.endpoint()));
        Log log;
        const QString result = test::awaitTask(validateStaticHosts(document, log.callback(), quickOptions()));
        QCOMPARE(result,
                 compact(QStringLiteral(R"({"static_host_map":{"10.0.0.2":["%1"],"10.0.0.3":["%2"]},
                "relay":{"relays":["10.0.0.3"]},"lighthouse":{"hosts":["10.0.0.2"]}})")
                             .arg(alive.endpoint(), alsoAlive.endpoint())));
        // Each distinct endpoint is probed once per attempt, also when listed twice.
        QCOMPARE(alive.received().size(), 1);
        const QStringList expected{
            QStringLiteral("Validating 3 static host entries..."),
            QStringLiteral("✗ 10.0.0.1 -> %1 did not answer a nebula handshake probe").arg(silentA),
            QStringLiteral("✗ 10.0.0.1 -> %1 did not answer a nebula handshake probe").arg(silentB),
            QStringLiteral("Marking 10.0.0.1 as completely unreachable (no valid hosts)"),
            QStringLiteral("✗ 10.0.0.2 -> %1 did not answer a nebula handshake probe").arg(silentA),
            QStringLiteral("Updated 10.0.0.2: 1/2 hosts reachable"),
            QStringLiteral("Removed 3 unreachable host(s) from static_host_map"),
            QStringLiteral("Removed 1 completely unreachable IP(s) from relay list"),
            QStringLiteral("Removed 1 completely unreachable IP(s) from lighthouse hosts"),
            QStringLiteral(
                "Static host validation completed: 2 Nebula IP(s) with reachable hosts, 1 completely unreachable"),
            QStringLiteral("--- Kept Hosts ---"),
            QStringLiteral("  10.0.0.2: %1").arg(alive.endpoint()),
            QStringLiteral("  10.0.0.3: %1").arg(alsoAlive.endpoint()),
            QStringLiteral("--- Removed Hosts ---"),
            QStringLiteral("  10.0.0.1: %1, %2").arg(silentA, silentB),
            QStringLiteral("  10.0.0.2: %1").arg(silentA),
        };
        QCOMPARE(log.lines, expected);
        // Lets the attempts still running against the silent endpoints end before the next test.
        settle();
    }

    // When no probe is answered, the document comes back as given; "bad:port" cannot be probed,
    // and the muted responder still receives all three attempts.
    void validationKeepsEverythingWhenNothingAnswers()
    {
        test::UdpResponder mute(0);
        const QString document = compact(QStringLiteral(R"({"static_host_map":{"10.0.0.1":["%1","bad:port"]},
            "lighthouse":{"hosts":["10.0.0.1"]}})")
                                             .arg(mute.endpoint()));
        Log log;
        QCOMPARE(test::awaitTask(validateStaticHosts(document, log.callback(), quickOptions())), document);
        QCOMPARE(log.lines.last(),
                 QStringLiteral("No static host answered a probe, assuming a local network issue "
                                "and keeping the configuration unchanged"));
        settle();
        QCOMPARE(mute.received().size(), 3);
    }

    // A non-list entry ends validation right after the opening count line, and the input is
    // returned unchanged.
    void validationFencesBadDocuments()
    {
        Log log;
        const QString document = QStringLiteral(R"({"static_host_map":{"10.0.0.1":7}})");
        QCOMPARE(test::awaitTask(validateStaticHosts(document, log.callback(), quickOptions())), document);
        QCOMPARE(log.lines,
                 (QStringList{QStringLiteral("Validating 1 static host entries..."),
                              QStringLiteral("Error validating static hosts: FormatException: "
                                             "static_host_map entry 10.0.0.1 must be a list, not number")}));
    }
};

// QTEST_MAIN supplies main, and the moc include provides the Q_OBJECT code for a class declared in
// a .cpp file.
QTEST_MAIN(StaticHostsTest)
#include "tst_static_hosts.moc"
