// What a device card shows, from the record, the tunnel table, the ping
// states and the switches; what assistive technology says of it; and that a
// change repaints only its own rows.
#include "screens/devices/device_card_rules.h"
#include "screens/devices/device_card_speech.h"
#include "screens/devices/device_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace halvex;
using namespace halvex::DeviceCardRules;

// The declarations let QTest columns and QFETCH carry these types.
Q_DECLARE_METATYPE(halvex::Json)
Q_DECLARE_METATYPE(halvex::TunnelEntry)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// A null pointer leaves that key out of the record altogether, which differs from storing an empty
// or null value.
Json device(const char* ip, const char* name)
{
    Json record = Json::object();
    if (ip) {
        record["ip"] = ip;
    }
    if (name) {
        record["name"] = name;
    }
    return record;
}

// Defaults give an entry with no current remote and no relays, the state in which the pill reads
// "Connecting…".
TunnelEntry tunnel(const QString& ip, bool direct, const QString& remote = {}, const QStringList& relays = {})
{
    TunnelEntry entry;
    entry.vpnIp = ip;
    entry.direct = direct;
    entry.currentRemote = remote;
    entry.relays = relays;
    return entry;
}

} // namespace

class TestDeviceCards final : public QObject
{
    Q_OBJECT

private slots:
    void card_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("addressLine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("publicHost");
        QTest::addColumn<bool>("showsSwitch");
        QTest::addColumn<bool>("switchEnabled");

        // The port, whether a number or a string, is joined to the address as ip:port; the user is
        // kept separate from the address line.
        QTest::newRow("port on the address line")
            << Json{{"ip", "10.0.0.5"}, {"name", "laptop"}, {"port", 4242}, {"user", "ana"}} << u"laptop"_qs
            << u"10.0.0.5:4242"_qs << u"ana"_qs << QString() << true << true;
        QTest::newRow("port as text") << Json{{"ip", "10.0.0.5"}, {"name", "a"}, {"port", "4243"}} << u"a"_qs
                                      << u"10.0.0.5:4243"_qs << QString() << QString() << true << true;
        // An empty port and an empty user count as absent: no ":" suffix and no user.
        QTest::newRow("empty port and user") << Json{{"ip", "10.0.0.5"}, {"name", "a"}, {"port", ""}, {"user", ""}}
                                             << u"a"_qs << u"10.0.0.5"_qs << QString() << QString() << true << true;
        // A missing or empty name falls back to "Unknown Device", and then the switch is shown but
        // cannot be used.
        QTest::newRow("unnamed device") << Json{{"ip", "10.0.0.6"}} << u"Unknown Device"_qs << u"10.0.0.6"_qs
                                        << QString() << QString() << true << false;
        QTest::newRow("empty name") << Json{{"ip", "10.0.0.6"}, {"name", ""}} << u"Unknown Device"_qs << u"10.0.0.6"_qs
                                    << QString() << QString() << true << false;
        // The server is matched by name, in upper or lower case, and gets no switch at all; the
        // lighthouse flag alone is not what hides it, as the spoken "Halvex" row shows.
        QTest::newRow("HALVEX has no switch")
            << Json{{"ip", "10.0.0.1"}, {"name", "HALVEX"}, {"isLighthouse", true}} << u"HALVEX"_qs << u"10.0.0.1"_qs
            << QString() << QString() << false << true;
        QTest::newRow("halvex has no switch")
            << Json{{"name", "halvex"}} << u"halvex"_qs << QString() << QString() << QString() << false << true;
        // With no ip there is no address line, and the port is dropped too, since it has nothing
        // to attach to.
        QTest::newRow("no address, no address line") << Json{{"name", "b"}, {"user", "ana"}, {"port", 1}} << u"b"_qs
                                                     << QString() << QString() << QString() << true << true;
        QTest::newRow("public host") << Json{{"ip", "10.0.0.7"}, {"name", "c"}, {"publicHostname", "c.example.org"}}
                                     << u"c"_qs << u"10.0.0.7"_qs << QString() << u"c.example.org"_qs << true << true;
        // Non-text ip and name values are written out as text rather than rejected.
        QTest::newRow("numeric ip and name as text")
            << Json{{"ip", 7}, {"name", 42}} << u"42"_qs << u"7"_qs << QString() << QString() << true << true;
        // JSON nulls behave as missing keys, so this row matches the "unnamed device" one.
        QTest::newRow("null members are absent")
            << Json{{"ip", nullptr}, {"name", nullptr}, {"user", nullptr}} << u"Unknown Device"_qs << QString()
            << QString() << QString() << true << false;
    }

    void card()
    {
        QFETCH(Json, record);
        QFETCH(QString, title);
        QFETCH(QString, addressLine);
        QFETCH(QString, user);
        QFETCH(QString, publicHost);
        QFETCH(bool, showsSwitch);
        QFETCH(bool, switchEnabled);

        DeviceListModel model;
        model.setDevices({record});
        const DeviceCard card = model.cardAt(0);
        QCOMPARE(card.title, title);
        QCOMPARE(card.addressLine.value_or(QString()), addressLine);
        QCOMPARE(card.user.value_or(QString()), user);
        QCOMPARE(card.publicHost.value_or(QString()), publicHost);
        QCOMPARE(card.showsSwitch, showsSwitch);
        QCOMPARE(card.switchEnabled, switchEnabled);
        // There is something to copy exactly when an address line is shown.
        QCOMPARE(card.copyTarget.has_value(), !addressLine.isEmpty());
        // Nothing pinged yet, no tunnel entry: no marker, no pill; blocked by default.
        QVERIFY(!card.ping);
        QVERIFY(!card.tunnelPill);
        QVERIFY(!card.allowed);
    }

    void spokenCard_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<std::optional<bool>>("allowed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("actions");

        // The action that flips the switch names the opposite of the current state: an allowed
        // device offers "Block" and a blocked one offers "Allow".
        const QStringList copyAndBlock{u"Copy address"_qs, u"Block"_qs};
        const QStringList copyAndAllow{u"Copy address"_qs, u"Allow"_qs};
        QTest::newRow("allowed, relayed")
            << Json{{"ip", "10.42.0.5"}, {"name", "office-desktop"}, {"user", "ada"}} << std::optional(true)
            << u"office-desktop, 10.42.0.5, Relayed via halvex, allowed"_qs << u"user ada"_qs << copyAndBlock;
        QTest::newRow("blocked, with port and roles")
            << Json{{"ip", "10.42.0.7"},
                    {"name", "build-box"},
                    {"port", 4242},
                    {"isExitNode", true},
                    {"publicHostname", "build.example.net"}}
            << std::optional(false) << u"build-box, 10.42.0.7:4242, blocked"_qs
            << u"Exit Node, public host build.example.net"_qs << copyAndAllow;
        // std::nullopt leaves the switch alone; a card with no switch states no allowed or blocked
        // word and offers only the copy action.
        QTest::newRow("the server: no switch")
            << Json{{"ip", "10.42.0.1"}, {"name", "Halvex"}, {"isLighthouse", true}, {"isRelay", true}}
            << std::optional<bool>() << u"Halvex, 10.42.0.1"_qs << u"Lighthouse, Relay"_qs
            << QStringList{u"Copy address"_qs};
        // A device with no name cannot be allowed or blocked, so no switch action is offered even
        // though its state is still spoken.
        QTest::newRow("no name: its switch cannot be worked")
            << Json{{"ip", "10.42.0.9"}} << std::optional(false) << u"Unknown Device, 10.42.0.9, blocked"_qs
            << QString() << QStringList{u"Copy address"_qs};
        QTest::newRow("no address: nothing to copy") << Json{{"name", "ghost"}} << std::optional(false)
                                                     << u"ghost, blocked"_qs << QString() << QStringList{u"Allow"_qs};
    }

    void spokenCard()
    {
        QFETCH(Json, record);
        QFETCH(std::optional<bool>, allowed);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QStringList, actions);

        DeviceListModel model;
        // A second record at the relay address, so that relay names can be resolved.
        const Json halvex{{"ip", "10.42.0.1"}, {"name", "halvex"}};
        model.setDevices({record, halvex});
        if (allowed) {
            // The switch is set by device name, not address; a record without a name passes "".
            model.setAllowed(QString::fromStdString(record.value("name", "")), *allowed);
        }
        TunnelTable tunnels;
        tunnels.insert(u"10.42.0.5"_qs, tunnel(u"10.42.0.5"_qs, false, {}, {u"10.42.0.1"_qs}));
        model.setTunnels(tunnels);
        const DeviceCard card = model.cardAt(0);
        QCOMPARE(DeviceCardSpeech::name(card), name);
        QCOMPARE(DeviceCardSpeech::description(card), description);
        QCOMPARE(DeviceCardSpeech::actions(card), actions);
        // The model hands the same words to the list's items.
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), name);
    }

    // The description changes with each ping state: pinging, then success with its average in ms,
    // then failed.
    void spokenPing()
    {
        DeviceListModel model;
        model.setDevices({Json{{"ip", "10.42.0.5"}, {"name", "a"}}});
        model.setPingStatus(u"10.42.0.5"_qs, PingStatus::pinging);
        QCOMPARE(DeviceCardSpeech::description(model.cardAt(0)), u"checking reachability"_qs);
        model.setPingStatus(u"10.42.0.5"_qs, PingStatus::success, 23);
        QCOMPARE(DeviceCardSpeech::description(model.cardAt(0)), u"reachable, 23 ms"_qs);
        model.setPingStatus(u"10.42.0.5"_qs, PingStatus::failed);
        QCOMPARE(DeviceCardSpeech::description(model.cardAt(0)), u"unreachable"_qs);
    }

    void badgesInOrder_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<QStringList>("badges");

        QTest::newRow("none") << Json{{"ip", "10.0.0.2"}} << QStringList{};
        // The badges come out in a fixed order, whatever order the keys appear in.
        QTest::newRow("all three in order") << Json{{"isExitNode", true}, {"isRelay", true}, {"isLighthouse", true}}
                                            << QStringList{u"Lighthouse"_qs, u"Relay"_qs, u"Exit Node"_qs};
        // Only the JSON value true turns on a role; the text "true" and the number 1 do not.
        QTest::newRow("text true is no role") << Json{{"isRelay", "true"}, {"isExitNode", 1}} << QStringList{};
        QTest::newRow("false is no role")
            << Json{{"isLighthouse", false}, {"isRelay", true}} << QStringList{u"Relay"_qs};
    }

    void badgesInOrder()
    {
        QFETCH(Json, record);
        QFETCH(QStringList, badges);
        QStringList texts;
        for (const Badge& badge : DeviceCardRules::badges(record)) {
            texts.append(badge.text);
        }
        QCOMPARE(texts, badges);
    }

    void badgeColours()
    {
        // The colour depends on the role; with all three roles set, the positions follow the badge
        // order checked above.
        const QList<Badge> all = badges(Json{{"isLighthouse", true}, {"isRelay", true}, {"isExitNode", true}});
        QCOMPARE(all.at(0).colour, QColor::fromRgba(0xFF64B5F6));
        QCOMPARE(all.at(1).colour, QColor::fromRgba(0xFFBA68C8));
        QCOMPARE(all.at(2).colour, QColor::fromRgba(0xFFFFB74D));
    }

    void tunnelPill_data()
    {
        QTest::addColumn<TunnelEntry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");

        const QColor green = QColor::fromRgba(0xFF81C784);
        const QColor orange = QColor::fromRgba(0xFFFFB74D);
        QTest::newRow("direct with remote")
            << tunnel(u"10.0.0.5"_qs, true, u"192.0.2.7:4242"_qs) << u"Direct · 192.0.2.7:4242"_qs << green;
        QTest::newRow("direct without remote") << tunnel(u"10.0.0.5"_qs, true) << u"Direct"_qs << green;
        // A direct entry shows as direct even when it lists relays, and without a remote the pill
        // has no " · " suffix.
        QTest::newRow("direct wins over relays")
            << tunnel(u"10.0.0.5"_qs, true, {}, {u"10.0.0.1"_qs}) << u"Direct"_qs << green;
        QTest::newRow("relayed, one named and one not")
            << tunnel(u"10.0.0.5"_qs, false, {}, {u"10.0.0.1"_qs, u"10.0.0.9"_qs}) << u"Relayed via hub, 10.0.0.9"_qs
            << orange;
        QTest::newRow("relay listed twice, first without a name")
            << tunnel(u"10.0.0.5"_qs, false, {}, {u"10.0.0.3"_qs}) << u"Relayed via second"_qs << orange;
        QTest::newRow("no relays") << tunnel(u"10.0.0.5"_qs, false) << u"Connecting…"_qs
                                   << QColor::fromRgba(0x99FFFFFF);
        // A current remote does not make the tunnel direct; only the direct flag does.
        QTest::newRow("remote alone is not direct")
            << tunnel(u"10.0.0.5"_qs, false, u"192.0.2.7:4242"_qs) << u"Connecting…"_qs << QColor::fromRgba(0x99FFFFFF);
    }

    void tunnelPill()
    {
        QFETCH(TunnelEntry, entry);
        QFETCH(QString, text);
        QFETCH(QColor, colour);

        // Index 3 is the card under test. The other records exist only so that relay addresses
        // resolve to names.
        const DeviceList devices{device("10.0.0.1", "hub"),
                                 device("10.0.0.3", nullptr),
                                 device("10.0.0.3", "second"),
                                 device("10.0.0.5", "me-too")};
        DeviceListModel model;
        model.setDevices(devices);
        // The table is keyed by the entry's own vpnIp, so it matches the card at that address.
        model.setTunnels({{entry.vpnIp, entry}});
        const DeviceCard card = model.cardAt(3);
        QVERIFY(card.tunnelPill);
        QCOMPARE(card.tunnelPill->text, text);
        QCOMPARE(card.tunnelPill->colour, colour);
    }

    void staticHostLine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("line");

        // A line appears only when both the host name and the resolved address are present.
        QTest::newRow("both") << u"lh.example.org"_qs << u"203.0.113.5"_qs << u"lh.example.org → 203.0.113.5"_qs;
        QTest::newRow("no address") << u"lh.example.org"_qs << QString() << QString();
        QTest::newRow("no host") << QString() << u"203.0.113.5"_qs << QString();
    }

    void staticHostLine()
    {
        QFETCH(QString, host);
        QFETCH(QString, resolved);
        QFETCH(QString, line);
        TunnelEntry entry = tunnel(u"10.0.0.5"_qs, true);
        entry.staticHostname = host;
        entry.resolvedAddress = resolved;
        QCOMPARE(DeviceCardRules::staticHostLine(entry).value_or(QString()), line);
    }

    void friendlyError_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");

        // A leading "Exception:" is removed, with or without a blank after it, and only at the
        // very start of the text.
        QTest::newRow("exception prefix")
            << u"Exception: Device name not found in config"_qs << u"Device name not found in config"_qs;
        // This one failure gets its own wording, which tells the user what to do next.
        QTest::newRow("no lighthouse") << u"Exception: No lighthouse IP found in config"_qs
                                       << u"No lighthouse configured yet. Connect to the VPN first, then retry."_qs;
        QTest::newRow("prefix without blank") << u"Exception:Timeout"_qs << u"Timeout"_qs;
        QTest::newRow("prefix only at the start") << u"Error: Exception: x"_qs << u"Error: Exception: x"_qs;
        // Other exception kinds keep their prefix, since only the exact "Exception:" prefix is
        // matched.
        QTest::newRow("other kinds stay") << u"FormatException: bad"_qs << u"FormatException: bad"_qs;
        QTest::newRow("plain text") << u"Timeout"_qs << u"Timeout"_qs;
    }

    void friendlyError()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QCOMPARE(DeviceCardRules::friendlyError(failure), shown);
    }

    void filterField_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("matches");

        // An empty filter matches everything. Otherwise the match is a case-insensitive substring
        // of the name, address or user; the public host name is not searched.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("name in other case") << u"LAPTOP"_qs << true;
        QTest::newRow("address part") << u"0.0.5"_qs << true;
        QTest::newRow("user") << u"Ana"_qs << true;
        QTest::newRow("public host does not count") << u"example"_qs << false;
        QTest::newRow("nothing") << u"printer"_qs << false;
    }

    void filterField()
    {
        QFETCH(QString, filter);
        QFETCH(bool, matches);
        const Json record{{"ip", "10.0.0.5"}, {"name", "Laptop"}, {"user", "ana"}, {"publicHostname", "example"}};
        QCOMPARE(matchesFilter(record, filter), matches);
    }

    // A ping result, a switch or a changed tunnel repaints only the rows it belongs to.
    void changesTouchOnlyTheirRows()
    {
        DeviceListModel model;
        // The tester checks the model's invariants after every change for the rest of this
        // function and reports any breach as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Device "c" has no address, so it can only be reached by name, as setAllowed does below.
        model.setDevices({device("10.0.0.1", "a"), device("10.0.0.2", "b"), device(nullptr, "c")});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Returns the top-left row of each dataChanged signal since the last call and clears the
        // spy, so every check sees only the signals from the step just before it.
        const auto changedRows = [&changed] {
            QList<int> rows;
            for (const QList<QVariant>& args : changed) {
                rows.append(args.at(0).toModelIndex().row());
            }
            changed.clear();
            return rows;
        };

        // Pinging the second address marks only row 1, and the other cards keep no ping marker.
        model.setPingStatus(u"10.0.0.2"_qs, PingStatus::pinging);
        QCOMPARE(changedRows(), QList<int>{1});
        QCOMPARE(model.cardAt(1).ping, PingStatus::pinging);
        QVERIFY(!model.cardAt(0).ping);

        model.setPingStatus(u"10.0.0.2"_qs, PingStatus::success, 12);
        QCOMPARE(changedRows(), QList<int>{1});
        QCOMPARE(model.cardAt(1).averagePingMs, 12);

        model.setAllowed(u"c"_qs, true);
        QCOMPARE(changedRows(), QList<int>{2});
        QVERIFY(model.cardAt(2).allowed);
        // Setting the value it already has emits nothing, so unchanged state does not cause a
        // repaint.
        model.setAllowed(u"c"_qs, true);
        QCOMPARE(changedRows(), QList<int>{});

        model.setTunnels({{u"10.0.0.1"_qs, tunnel(u"10.0.0.1"_qs, true)}});
        QCOMPARE(changedRows(), QList<int>{0});
        // An identical table changes no card and emits nothing.
        model.setTunnels({{u"10.0.0.1"_qs, tunnel(u"10.0.0.1"_qs, true)}});
        QCOMPARE(changedRows(), QList<int>{});
        // A device no longer reported loses its pill.
        model.setTunnels({});
        QCOMPARE(changedRows(), QList<int>{0});
        QVERIFY(!model.cardAt(0).tunnelPill);

        // Pending shows like no entry.
        model.setPingStatus(u"10.0.0.1"_qs, PingStatus::pending);
        QVERIFY(!model.cardAt(0).ping);
    }
};

QTEST_GUILESS_MAIN(TestDeviceCards)
#include "tst_device_cards.moc"
