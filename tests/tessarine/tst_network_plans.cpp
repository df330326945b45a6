// What the service plans to change on the machine for a document (exit node
// routes, the resolver, static hosts that move) and what it keeps to take it
// all back: decided from text alone, without touching the machine; and the
// journal's undo, run with harmless commands in place of network ones.
#include "base/private_files.h"
#include "network/dns_plan.h"
#include "network/exit_routes.h"
#include "network/network_journal.h"
#include "network/network_setup.h"
#include "network/static_host_recheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex::tessarine;
using namespace Qt::StringLiterals;

namespace {

// Rows are written as Qt raw literals, and this helper turns them into the parsed document that
// the functions under test take.
Json json(const QString& text)
{
    return Json::parse(text.toStdString());
}

// Steps as one line each ("apply | undo"), to compare tables at a glance.
QStringList lines(const std::vector<NetworkStep>& steps)
{
    // Joins an argument vector with single spaces, so an empty undo shows as nothing after the
    // bar.
    const auto join = [](const Argv& argv) {
        QStringList words;
        for (const std::string& word : argv) {
            words.append(QString::fromStdString(word));
        }
        return words.join(u' ');
    };
    QStringList result;
    for (const NetworkStep& step : steps) {
        // A step without undo becomes "apply | " with a trailing blank, which the resolver table
        // below relies on.
        result.append(join(step.apply) + u" | "_s + join(step.undo));
    }
    return result;
}

} // namespace

class TestNetworkPlans final : public QObject
{
    Q_OBJECT

private slots:
    void exitNodeComesFromTheDocument_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("exitNode");  // empty: none
        QTest::addColumn<QString>("errorPart"); // empty: accepted
        // Only a dotted IPv4 text is chosen. Absent, null and empty values all mean no exit node,
        // not an error.
        QTest::newRow("chosen") << uR"({"tsrn_config_via_ip":"10.42.0.11"})"_s << u"10.42.0.11"_s << u""_s;
        QTest::newRow("absent") << u"{}"_s << u""_s << u""_s;
        QTest::newRow("null") << uR"({"tsrn_config_via_ip":null})"_s << u""_s << u""_s;
        QTest::newRow("empty") << uR"({"tsrn_config_via_ip":""})"_s << u""_s << u""_s;
        // A host name is refused rather than resolved, and the whole message is checked here,
        // including the offending value.
        QTest::newRow("host name") << uR"({"tsrn_config_via_ip":"exit.example"})"_s << u""_s
                                   << u"not an IPv4 address: exit.example"_s;
        // IPv6 is refused as well, because the exit routes built below are IPv4 only.
        QTest::newRow("IPv6") << uR"({"tsrn_config_via_ip":"fd00::1"})"_s << u""_s << u"not an IPv4"_s;
        // A non-text value fails the type check before any address parsing happens.
        QTest::newRow("number") << uR"({"tsrn_config_via_ip":10})"_s << u""_s << u"must be"_s;
    }
    void exitNodeComesFromTheDocument()
    {
        QFETCH(QString, document);
        QFETCH(QString, exitNode);
        QFETCH(QString, errorPart);
        try {
            // An empty optional maps to "", so "none" compares equal to the empty exitNode column.
            const auto chosen = exitNodeOf(json(document));
            // Reaching this line in a row that expects an error means the bad value was accepted.
            QVERIFY2(errorPart.isEmpty(), "a bad value was accepted");
            QCOMPARE(QString::fromStdString(chosen.value_or("")), exitNode);
        } catch (const std::invalid_argument& e) {
            QVERIFY2(!errorPart.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(errorPart), e.what());
        }
    }

    // nebula takes the value as text in lower case and reads "true", "t",
    // "1", "yes" and "y" as true: a device it leaves out must get no routes
    // and no resolver of ours.
    void tunDisabledIsReadAsNebulaReadsIt_data()
    {
        // The value is spliced in as raw JSON, so "true" is a boolean, "\"T\"" is a string and "1"
        // is a number.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("true") << u"true"_s << true;
        QTest::newRow("false") << u"false"_s << false;
        QTest::newRow("text true") << u"\"true\""_s << true;
        QTest::newRow("text TRUE") << u"\"TRUE\""_s << true;
        QTest::newRow("text t") << u"\"T\""_s << true;
        QTest::newRow("text yes") << u"\"yes\""_s << true;
        QTest::newRow("text Y") << u"\"Y\""_s << true;
        QTest::newRow("text 1") << u"\"1\""_s << true;
        // The numbers 1 and 1.0 both count as true, while 0 and 2 do not. Only the text form of
        // the number one is accepted.
        QTest::newRow("number 1") << u"1"_s << true;
        QTest::newRow("number 1.0") << u"1.0"_s << true;
        QTest::newRow("number 0") << u"0"_s << false;
        QTest::newRow("number 2") << u"2"_s << false;
        QTest::newRow("text no") << u"\"no\""_s << false;
        QTest::newRow("text on") << u"\"on\""_s << false;
        // The text is not trimmed, so a leading blank makes "true" unrecognised, and the device
        // counts as enabled.
        QTest::newRow("text with a blank") << u"\" true\""_s << false;
        QTest::newRow("null") << u"null"_s << false;
        QTest::newRow("a list") << u"[true]"_s << false;
    }
    void tunDisabledIsReadAsNebulaReadsIt()
    {
        QFETCH(QString, value);
        QFETCH(bool, disabled);
        // The document is built by concatenation, {"tun":{"disabled":<value>}}, so each row tests
        // only how that one field is read.
        QCOMPARE(tunnelDeviceDisabled(json(u"{\"tun\":{\"disabled\":"_s + value + u"}}"_s)), disabled);
    }

    // An undo step that fails stays in the journal and is tried again; one
    // whose change is gone already (nebula's interface took it along) does not.
    void aFailedUndoIsKeptAndTriedAgain()
    {
        QTemporaryDir dir;
        const std::filesystem::path journal = dir.filePath(QStringLiteral("network-changes.json")).toStdString();
        const std::string marker = dir.filePath(QStringLiteral("tried-once")).toStdString();
        NetworkJournal leftovers;
        // The first command prints the "No such process" answer and exits 2, so its change counts
        // as gone already. The second fails with "busy" on its first run (creating the marker as
        // it does) and succeeds on every later run, because test -e then passes.
        leftovers.undo = {
            {"sh", "-c", "echo 'RTNETLINK answers: No such process'; exit 2"},
            {"sh", "-c", "test -e '" + marker + "' || { touch '" + marker + "'; echo 'busy'; exit 1; }"},
        };
        // The journal is written the way the service stores it, so NetworkSetup reads it back just
        // as it would after a killed run.
        writePrivateFile(journal, leftovers.toText());
        ServiceLog log(dir.filePath(QStringLiteral("log.txt")).toStdString());
        NetworkSetup network(log, NetworkSetup::Places{journal});

        // undoLeftovers returns the commands that still failed: only the "busy" one, since the "No
        // such process" one is dropped.
        const std::vector<Argv> left = network.undoLeftovers();
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left.front(), leftovers.undo.back());
        // The file on disk is rewritten to hold exactly the commands that are still left, so a
        // later run retries those and nothing else.
        QCOMPARE(NetworkJournal::fromText(readFileText(journal).value_or("")).undo, left);

        // On the second try the marker exists, so the command exits 0. undo() then reports success
        // and deletes the journal file.
        QVERIFY(network.undo());
        QVERIFY(!QFile::exists(QString::fromStdString(journal.string())));
    }

    void exitRoutesGoToNebulaBesideTheDocumentsOwn()
    {
        const Json document =
            json(uR"({"tun":{"dev":"nebula1","unsafe_routes":[{"route":"172.16.0.0/24","via":"10.42.0.12"}]}})"_s);
        const Json routes = withExitRoutes(document, "10.42.0.11")["tun"]["unsafe_routes"];
        QCOMPARE(QString::fromStdString(routes.dump()),
                 uR"([{"route":"172.16.0.0/24","via":"10.42.0.12"},)"
                 uR"({"route":"0.0.0.0/1","via":"10.42.0.11"},{"route":"128.0.0.0/1","via":"10.42.0.11"}])"_s);
        // A document without a tun section gets one holding just the two exit routes.
        QCOMPARE(withExitRoutes(json(u"{}"_s), "10.42.0.11")["tun"]["unsafe_routes"].size(), 2u);
    }

    void underlayHostsAreEveryStaticEndpointOnce()
    {
        const Json document = json(uR"({"static_host_map":{
            "10.42.0.1":["192.0.2.1:4242","lighthouse.example:4242","192.0.2.1:4243"],
            "10.42.0.2":["[2001:db8::7]:4242","not-an-endpoint"],
            "10.42.0.3":"192.0.2.9:4242"}})"_s);
        const std::vector<std::string> expected{"192.0.2.1", "lighthouse.example", "2001:db8::7"};
        QCOMPARE(underlayHosts(document), expected);
        // A null map yields no hosts instead of failing.
        QVERIFY(underlayHosts(json(uR"({"static_host_map":null})"_s)).empty());
    }

    void routeLookupsBecomePaths_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("device"); // empty: no usable path
        // With no gateway the path is on-link: the gateway is empty and only the device is set.
        QTest::newRow("on link") << uR"([{"dst":"192.0.2.1","dev":"eth0","prefsrc":"192.0.2.100","flags":[]}])"_s
                                 << u""_s << u"eth0"_s;
        QTest::newRow("through a gateway")
            << uR"([{"dst":"203.0.113.5","gateway":"192.168.1.1","dev":"wlan0","flags":[]}])"_s << u"192.168.1.1"_s
            << u"wlan0"_s;
        // Local, blackhole, unparsable output and an empty list all give a path with an empty
        // device, which means "no usable path" rather than an error.
        QTest::newRow("this machine") << uR"([{"type":"local","dst":"192.0.2.100","dev":"lo"}])"_s << u""_s << u""_s;
        QTest::newRow("blackhole") << uR"([{"type":"blackhole","dst":"192.0.2.12"}])"_s << u""_s << u""_s;
        QTest::newRow("error text") << u"RTNETLINK answers: Network is unreachable"_s << u""_s << u""_s;
        QTest::newRow("empty list") << u"[]"_s << u""_s << u""_s;
    }
    void routeLookupsBecomePaths()
    {
        QFETCH(QString, output);
        QFETCH(QString, gateway);
        QFETCH(QString, device);
        // The destination is passed in separately, and only the gateway and device are checked
        // against the ip output.
        const UnderlayPath path = parseRouteGet("192.0.2.1", output.toStdString());
        QCOMPARE(QString::fromStdString(path.gateway), gateway);
        QCOMPARE(QString::fromStdString(path.device), device);
    }

    void exitRouteStepsAndTheirUndo_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QStringList>("expected");
        // Without IPv6, only the two IPv4 host routes remain. The path with an empty device is
        // skipped, and so is the IPv6 one.
        QTest::newRow("IPv4 only machine")
            << false
            << QStringList{u"ip route add 192.0.2.1/32 dev eth0 | ip route del 192.0.2.1/32 dev eth0"_s,
                           u"ip route add 203.0.113.5/32 via 192.168.1.1 dev wlan0 | "
                           u"ip route del 203.0.113.5/32 via 192.168.1.1 dev wlan0"_s};
        // With IPv6, the IPv6 underlay host gets its /128 route first. Then the two unreachable /1
        // halves cover all of ::/0, so any other IPv6 destination finds no route while the exit
        // node is in use.
        QTest::newRow("IPv6 blocked around the exit node")
            << true
            << QStringList{u"ip route add 192.0.2.1/32 dev eth0 | ip route del 192.0.2.1/32 dev eth0"_s,
                           u"ip route add 203.0.113.5/32 via 192.168.1.1 dev wlan0 | "
                           u"ip route del 203.0.113.5/32 via 192.168.1.1 dev wlan0"_s,
                           u"ip -6 route add 2001:db8::7/128 via fe80::1 dev wlan0 | "
                           u"ip -6 route del 2001:db8::7/128 via fe80::1 dev wlan0"_s,
                           u"ip -6 route add unreachable ::/1 | ip -6 route del unreachable ::/1"_s,
                           u"ip -6 route add unreachable 8000::/1 | ip -6 route del unreachable 8000::/1"_s};
    }
    void exitRouteStepsAndTheirUndo()
    {
        QFETCH(bool, ipv6);
        QFETCH(QStringList, expected);
        // Each path holds a destination, a gateway and a device, in that order. The order of the
        // steps follows the order of the paths.
        const std::vector<UnderlayPath> paths{{"192.0.2.1", "", "eth0"},
                                              {"203.0.113.5", "192.168.1.1", "wlan0"},
                                              {"192.0.2.99", "", ""}, // unreachable now: nothing to keep
                                              {"2001:db8::7", "fe80::1", "wlan0"}};
        // Each undo is the same command with "add" replaced by "del", so the journal can take back
        // exactly the route that was added.
        QCOMPARE(lines(exitRouteSteps(paths, ipv6)), expected);
    }

    void dnsServersComeFromTheDocument_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("two") << uR"({"tsrn_dns_addresses":"10.42.0.1,10.42.0.9"})"_s
                             << QStringList{u"10.42.0.1"_s, u"10.42.0.9"_s} << u""_s;
        // Blanks are trimmed, empty parts are skipped and repeats are kept once in first-seen
        // order. IPv6 is allowed here, unlike for the exit node.
        QTest::newRow("spaces, repeats, empty parts")
            << uR"({"tsrn_dns_addresses":" 10.42.0.1 ,,10.42.0.1, fd00::53"})"_s
            << QStringList{u"10.42.0.1"_s, u"fd00::53"_s} << u""_s;
        QTest::newRow("absent") << u"{}"_s << QStringList{} << u""_s;
        QTest::newRow("empty") << uR"({"tsrn_dns_addresses":""})"_s << QStringList{} << u""_s;
        // One bad entry fails the whole list, so no partial server list is ever used.
        QTest::newRow("a name") << uR"({"tsrn_dns_addresses":"10.42.0.1,dns.example"})"_s << QStringList{}
                                << u"not an IP address: dns.example"_s;
        // Only text is accepted; a JSON list of addresses is refused with a type message.
        QTest::newRow("a list") << uR"({"tsrn_dns_addresses":["10.42.0.1"]})"_s << QStringList{} << u"must be text"_s;
    }
    void dnsServersComeFromTheDocument()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, servers);
        QFETCH(QString, errorPart);
        try {
            QStringList found;
            for (const std::string& server : dnsServersOf(json(document))) {
                found.append(QString::fromStdString(server));
            }
            QVERIFY2(errorPart.isEmpty(), "a bad value was accepted");
            QCOMPARE(found, servers);
        } catch (const std::invalid_argument& e) {
            QVERIFY2(!errorPart.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(errorPart), e.what());
        }
    }

    void resolverKindFollowsWhatResolvConfLeadsTo_data()
    {
        QTest::addColumn<bool>("resolvedRuns");
        QTest::addColumn<QString>("linkTarget"); // empty: a plain file
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("resolved");
        // Both the relative stub link and resolved's own absolute list count as resolved, as long
        // as resolved is running.
        QTest::newRow("stub link") << true << u"../run/systemd/resolve/stub-resolv.conf"_s << u""_s << true;
        QTest::newRow("resolved's own list") << true << u"/run/systemd/resolve/resolv.conf"_s << u""_s << true;
        QTest::newRow("copied stub file") << true << u""_s << u"nameserver 127.0.0.53\noptions edns0\n"_s << true;
        QTest::newRow("namespace file while resolved runs outside")
            << true << u""_s << u"nameserver 127.0.0.1\n"_s << false;
        QTest::newRow("link elsewhere") << true << u"/run/resolvconf/resolv.conf"_s << u""_s << false;
        // A link to the stub means nothing while resolved is stopped, so the first argument
        // overrides the link.
        QTest::newRow("stub link but resolved stopped")
            << false << u"../run/systemd/resolve/stub-resolv.conf"_s << u""_s << false;
    }
    void resolverKindFollowsWhatResolvConfLeadsTo()
    {
        QFETCH(bool, resolvedRuns);
        QFETCH(QString, linkTarget);
        QFETCH(QString, text);
        QFETCH(bool, resolved);
        // An empty linkTarget column becomes nullopt, which stands for a plain file rather than a
        // link.
        const std::optional<std::string> target =
            linkTarget.isEmpty() ? std::nullopt : std::optional(linkTarget.toStdString());
        QCOMPARE(resolverKind(resolvedRuns, target, text.toStdString()) == ResolverKind::resolved, resolved);
    }

    void resolverSettingsAndTheirUndo()
    {
        // Only the first step carries an undo, so the domain and default-route settings have empty
        // undo parts. The table assumes that "resolvectl revert" on the link takes back everything
        // set on it.
        QCOMPARE(lines(resolvedSteps("nebula1", {"10.42.0.1", "10.42.0.9"})),
                 (QStringList{u"resolvectl dns nebula1 10.42.0.1 10.42.0.9 | resolvectl revert nebula1"_s,
                              u"resolvectl domain nebula1 ~. | "_s,
                              u"resolvectl default-route nebula1 yes | "_s}));
        // The file begins with a comment line and ends with one nameserver line per server, in the
        // given order.
        const std::string file = managedResolvConf({"10.42.0.1", "10.42.0.9"});
        QVERIFY(file.ends_with("\nnameserver 10.42.0.1\nnameserver 10.42.0.9\n"));
        QVERIFY(file.starts_with("#"));
    }

    void journalKeepsEveryChangeExactly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<bool>("existed");
        QTest::newRow("plain file") << QByteArray("nameserver 192.168.1.1\nsearch lan\n") << u""_s << true;
        // The explicit length keeps the bytes after the embedded NUL, which the length-less
        // constructor would cut off. CRLF and a non-UTF-8 byte test that content is kept as bytes,
        // not text.
        QTest::newRow("no final newline, CRLF, Latin-1 and NUL")
            << QByteArray("# caf\xe9\r\nnameserver 9.9.9.9\0tail", 32) << u""_s << true;
        QTest::newRow("empty file") << QByteArray() << u""_s << true;
        // For a link, the target is recorded and the content stays empty.
        QTest::newRow("symbolic link") << QByteArray() << u"../run/systemd/resolve/stub-resolv.conf"_s << true;
        // "existed" set to false records that there was no file, so taking the change back removes
        // the file rather than restoring an empty one.
        QTest::newRow("no file at all") << QByteArray() << u""_s << false;
    }
    void journalKeepsEveryChangeExactly()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, linkTarget);
        QFETCH(bool, existed);
        NetworkJournal journal;
        journal.undo = {{"ip", "route", "del", "192.0.2.1/32", "dev", "eth0"},
                        {"ip", "-6", "route", "del", "unreachable", "::/1"}};
        ResolvConfBackup backup;
        backup.path = "/etc/resolv.conf";
        backup.existed = existed;
        // toStdString copies by size, so the NUL and everything after it reach the backup.
        backup.content = content.toStdString();
        if (!linkTarget.isEmpty()) {
            backup.linkTarget = linkTarget.toStdString();
        }
        journal.resolvConf = backup;
        // The journal goes through text and back; equality covers the undo list, the path, the
        // flags and the link target.
        const NetworkJournal read = NetworkJournal::fromText(journal.toText());
        QVERIFY(read == journal);
        // A separate byte-exact comparison gives a readable failure if the content alone differs.
        QCOMPARE(QByteArray::fromStdString(read.resolvConf->content), content);
    }

    void brokenJournalsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"{"_s;
        QTest::newRow("no undo list") << u"{}"_s;
        // The rows "odd hex" and "not hex" show that content is stored as hex text. An odd number
        // of digits, or a non-hex digit, is refused rather than half-decoded.
        QTest::newRow("odd hex")
            << uR"({"undo":[],"resolvConf":{"path":"/etc/resolv.conf","existed":true,"content":"abc"}})"_s;
        QTest::newRow("not hex")
            << uR"({"undo":[],"resolvConf":{"path":"/etc/resolv.conf","existed":true,"content":"zz"}})"_s;
        // An empty path is refused, since there would be nothing to restore.
        QTest::newRow("no path") << uR"({"undo":[],"resolvConf":{"path":"","existed":false}})"_s;
    }
    void brokenJournalsAreRefused()
    {
        QFETCH(QString, text);
        // Every broken form throws runtime_error, so callers need only one catch for any
        // unreadable journal.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, NetworkJournal::fromText(text.toStdString()));
    }

    void staticHostNamesAndTheirUnderlayAnswers()
    {
        const Json document = json(uR"({"tsrn_ip_range":"10.42.0.0/24","tsrn_static_host_hostnames":{
            "10.42.0.1":["lh.example:4242","lh.example:4243"],"10.42.0.2":["relay.example:4242"],"10.42.0.3":"x"}})"_s);
        // Ports are dropped and lh.example, listed on two ports, appears once. The "x" entry gives
        // nothing because its value is text, not a list.
        QCOMPARE(staticHostNames(document), (std::vector<std::string>{"lh.example", "relay.example"}));
        // Answers from the overlay's own DNS would point nebula into its own tunnel.
        QCOMPARE(underlayAnswers({"10.42.0.1", "192.0.2.1", "192.0.2.1", "2001:db8::1", "10.43.0.1"}, document),
                 (std::vector<std::string>{"192.0.2.1", "2001:db8::1", "10.43.0.1"}));
    }

    void movedNamesReplaceOnlyTheirOwnEndpoints_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("before"); // "name=a,b;name2=c"
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("expected");
        const QString map = uR"({"10.42.0.1":["192.0.2.1:4242","203.0.113.5:4242"],"10.42.0.9":["192.0.2.9:4242"]})"_s;
        QTest::newRow("nothing moved") << map << u"lh.example=192.0.2.1"_s << u"lh.example=192.0.2.1"_s << map;
        QTest::newRow("moved, in its place, the literal endpoint kept")
            << map << u"lh.example=192.0.2.1"_s << u"lh.example=192.0.2.7"_s
            << uR"({"10.42.0.1":["192.0.2.7:4242","203.0.113.5:4242"],"10.42.0.9":["192.0.2.9:4242"]})"_s;
        // An extra answer is inserted right after the name's first endpoint, with the IPv6 address
        // in brackets before its port.
        QTest::newRow("one answer more")
            << map << u"lh.example=192.0.2.1"_s << u"lh.example=192.0.2.1,2001:db8::1"_s
            << uR"({"10.42.0.1":["192.0.2.1:4242","[2001:db8::1]:4242","203.0.113.5:4242"],"10.42.0.9":["192.0.2.9:4242"]})"_s;
        // The answers are compared as a set, so a new order alone changes nothing.
        QTest::newRow("same answers in another order")
            << map << u"lh.example=192.0.2.1,192.0.2.2"_s << u"lh.example=192.0.2.2,192.0.2.1"_s << map;
        // An empty "now" means the lookup failed, and the old endpoints stay instead of the host
        // losing them.
        QTest::newRow("lookup failed: old endpoints stay") << map << u"lh.example=192.0.2.1"_s << u""_s << map;
        // With no earlier answer to replace, the new endpoint goes at the end of that host's list.
        QTest::newRow("first answer now: added at the end")
            << map << u""_s << u"lh.example=192.0.2.8"_s
            << uR"({"10.42.0.1":["192.0.2.1:4242","203.0.113.5:4242","192.0.2.8:4242"],"10.42.0.9":["192.0.2.9:4242"]})"_s;
        // When the new answer equals the literal endpoint, the host's list keeps that endpoint
        // only once.
        QTest::newRow("moved onto the literal endpoint: listed once")
            << map << u"lh.example=192.0.2.1"_s << u"lh.example=203.0.113.5"_s
            << uR"({"10.42.0.1":["203.0.113.5:4242"],"10.42.0.9":["192.0.2.9:4242"]})"_s;
    }
    void movedNamesReplaceOnlyTheirOwnEndpoints()
    {
        QFETCH(QString, map);
        QFETCH(QString, before);
        QFETCH(QString, now);
        QFETCH(QString, expected);
        // Parses "name=a,b;name2=c" into answers per name. Empty text gives an empty map, and
        // empty parts are skipped.
        const auto answers = [](const QString& text) {
            HostAnswers result;
            for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
                for (const QString& address : entry.section(u'=', 1).split(u',', Qt::SkipEmptyParts)) {
                    result[entry.section(u'=', 0, 0).toStdString()].push_back(address.toStdString());
                }
            }
            return result;
        };
        const Json hostnames = json(uR"({"10.42.0.1":["lh.example:4242"]})"_s);
        // The arguments are the current map, the name bindings, the answers used when the map was
        // built and the answers from the new lookup.
        const Json moved = movedStaticHostMap(json(map), hostnames, answers(before), answers(now));
        // Both sides go through parse and dump, so blanks and key order in the row text do not
        // affect the comparison.
        QCOMPARE(QString::fromStdString(moved.dump()), QString::fromStdString(json(expected).dump()));
    }
};

// No application object is created; the tests here call plain functions and run commands
// synchronously.
QTEST_APPLESS_MAIN(TestNetworkPlans)
#include "tst_network_plans.moc"
