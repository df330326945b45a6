// The tray's menu, tooltip and icon as plain data: what the panel would show
// for each state, without a panel.
#include "services/tray_menu.h"

#include <QTest>

using namespace halvex;

// QTest columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(halvex::TrayState)
Q_DECLARE_METATYPE(halvex::TrayIconKind)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Enabled by default, so the expected menus write out only the entries that are disabled.
TrayMenuEntry item(const char* key, const QString& label, bool enabled = true)
{
    return TrayMenuEntry::item(QString::fromLatin1(key), label, enabled);
}

// The argument order is hasConfiguration, connected, connecting, site, status; connected and
// connecting both true is the disconnecting state in the rows below.
TrayState state(bool hasConfiguration, bool connected, bool connecting, const QString& site, const QString& status)
{
    return TrayState::of(hasConfiguration, connected, connecting, site, status);
}

// A connected state with both a site and a device address, the base for the tooltip, icon and
// device tests.
TrayState connectedState()
{
    TrayState s = state(true, true, false, u"home.example.net"_qs, u"Connected"_qs);
    s.deviceAddress = u"10.42.0.2"_qs;
    return s;
}

// Returns the first submenu entry with the key, or nullptr when there is none, so callers check
// the result before using it.
const TrayMenuEntry* submenu(const QList<TrayMenuEntry>& menu, const QString& key)
{
    for (const TrayMenuEntry& entry : menu) {
        if (entry.type == TrayMenuEntry::Type::Submenu && entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// Separators become "---", so a whole menu compares as one list of strings.
QStringList labels(const QList<TrayMenuEntry>& entries)
{
    QStringList all;
    for (const TrayMenuEntry& entry : entries) {
        all << (entry.type == TrayMenuEntry::Type::Separator ? u"---"_qs : entry.label);
    }
    return all;
}

} // namespace

class TestTrayMenu final : public QObject
{
    Q_OBJECT

private slots:
    // The first entries are the tray's own, in their order and with their
    // keys, whatever follows them.
    void connectionEntriesKeepTheirOrderAndKeys_data()
    {
        // Each row gives a state and only the prefix of the menu that the tray itself owns.
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<QList<TrayMenuEntry>>("menu");

        const TrayMenuEntry separator = TrayMenuEntry::separator();
        const TrayMenuEntry show = item("show_window", u"Show Window"_qs);
        const TrayMenuEntry quit = item("quit", u"Quit"_qs);
        // The status line is always disabled: it informs and cannot be clicked.
        const auto status = [](const char* word) {
            return item("status", u"Status: "_qs + QString::fromLatin1(word), false);
        };

        // A site row appears only when the site is non-empty, and the toggle offers an enabled
        // Connect.
        QTest::newRow("disconnected with site") << state(true, false, false, u"home"_qs, u"Disconnected"_qs)
                                                << QList<TrayMenuEntry>{status("Disconnected"),
                                                                        item("site", u"Site: home"_qs, false),
                                                                        separator,
                                                                        item("toggle_connection", u"Connect"_qs),
                                                                        separator,
                                                                        show,
                                                                        quit};
        // While connecting, the toggle is disabled and reads with three dots, and the empty site
        // leaves no site row.
        QTest::newRow("connecting") << state(true, false, true, QString(), u"Connecting"_qs)
                                    << QList<TrayMenuEntry>{status("Connecting"),
                                                            separator,
                                                            item("toggle_connection", u"Connecting..."_qs, false),
                                                            separator,
                                                            show,
                                                            quit};
        QTest::newRow("connected") << state(true, true, false, u"home"_qs, u"Connected"_qs)
                                   << QList<TrayMenuEntry>{status("Connected"),
                                                           item("site", u"Site: home"_qs, false),
                                                           separator,
                                                           item("toggle_connection", u"Disconnect"_qs),
                                                           separator,
                                                           show,
                                                           quit};
        // Connected and connecting together read as disconnecting, and the toggle is disabled.
        QTest::newRow("disconnecting") << state(true, true, true, QString(), u"Disconnecting"_qs)
                                       << QList<TrayMenuEntry>{status("Disconnecting"),
                                                               separator,
                                                               item("toggle_connection", u"Disconnecting..."_qs, false),
                                                               separator,
                                                               show,
                                                               quit};
        // An error offers Connect again, as a disconnected state does.
        QTest::newRow("error")
            << state(true, false, false, QString(), u"Error"_qs)
            << QList<TrayMenuEntry>{
                   status("Error"), separator, item("toggle_connection", u"Connect"_qs), separator, show, quit};
        // Without a configuration, a disabled no_config entry takes the toggle's place.
        QTest::newRow("no configuration")
            << state(false, false, false, QString(), u"Disconnected"_qs)
            << QList<TrayMenuEntry>{status("Disconnected"),
                                    separator,
                                    item("no_config", u"No configuration loaded"_qs, false),
                                    separator,
                                    show,
                                    quit};
    }

    void connectionEntriesKeepTheirOrderAndKeys()
    {
        QFETCH(TrayState, state);
        QFETCH(QList<TrayMenuEntry>, menu);
        const QList<TrayMenuEntry> entries = TrayMenu::entries(state);
        // Only a prefix is compared, since the network's entries may follow it.
        QVERIFY(entries.size() >= menu.size());
        QCOMPARE(entries.first(menu.size()), menu);
    }

    void toolTip_data()
    {
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<QString>("toolTip");

        // When connected, the site and the device address, in parentheses, follow the status word.
        QTest::newRow("connected") << connectedState() << u"Halvex Cloud: Connected to home.example.net (10.42.0.2)"_qs;
        TrayState unnamed = connectedState();
        unnamed.site.clear();
        unnamed.deviceAddress.clear();
        // With both cleared, only the status word is left.
        QTest::newRow("connected, nothing known") << unnamed << u"Halvex Cloud: Connected"_qs;
        // The tooltip ends with a single ellipsis character, not the three dots the menu toggle
        // uses.
        QTest::newRow("connecting") << state(true, false, true, u"home"_qs, u"Connecting"_qs)
                                    << u"Halvex Cloud: Connecting…"_qs;
        QTest::newRow("disconnecting") << state(true, true, true, u"home"_qs, u"Disconnecting"_qs)
                                       << u"Halvex Cloud: Disconnecting…"_qs;
        TrayState failed = state(true, false, false, u"home"_qs, u"Error"_qs);
        // Only the first line of the error text goes into the tooltip; the rest is dropped.
        failed.errorText = u"Failed to get a tun/tap device: permission denied\nmore detail"_qs;
        QTest::newRow("error, first line")
            << failed << u"Halvex Cloud: Error: Failed to get a tun/tap device: permission denied"_qs;
        QTest::newRow("error, no reason")
            << state(true, false, false, QString(), u"Error"_qs) << u"Halvex Cloud: Error"_qs;
        // A status word the tray has no case for passes through as it is.
        QTest::newRow("the service's own word")
            << state(true, false, false, QString(), u"Stopped"_qs) << u"Halvex Cloud: Stopped"_qs;
        TrayState silent = connectedState();
        silent.noContact = true;
        silent.exitNodeInUse = u"10.42.0.11"_qs;
        // The exit node line comes before the no-contact line, each on a line of its own.
        QTest::newRow("exit node, no contact")
            << silent
            << u"Halvex Cloud: Connected to home.example.net (10.42.0.2)\nThrough the exit node 10.42.0.11\n"
               "No contact with the network"_qs;
        TrayState stale = state(true, false, false, QString(), u"Disconnected"_qs);
        stale.noContact = true;
        // No contact counts only while connected.
        QTest::newRow("no contact means nothing while disconnected") << stale << u"Halvex Cloud: Disconnected"_qs;
    }

    void toolTip()
    {
        QFETCH(TrayState, state);
        QFETCH(QString, toolTip);
        QCOMPARE(TrayMenu::toolTip(state), toolTip);
    }

    void icon_data()
    {
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<TrayIconKind>("kind");
        QTest::addColumn<QString>("path");

        QTest::newRow("disconnected") << state(true, false, false, QString(), u"Disconnected"_qs)
                                      << TrayIconKind::disconnected
                                      << u":/assets/tray/halvex-cloud-disconnected.svg"_qs;
        // A word with no case of its own gets the disconnected icon.
        QTest::newRow("a service word") << state(true, false, false, QString(), u"Stopped"_qs)
                                        << TrayIconKind::disconnected
                                        << u":/assets/tray/halvex-cloud-disconnected.svg"_qs;
        QTest::newRow("connecting") << state(true, false, true, QString(), u"Connecting"_qs) << TrayIconKind::connecting
                                    << u":/assets/tray/halvex-cloud-connecting.svg"_qs;
        // Disconnecting shares the connecting icon.
        QTest::newRow("disconnecting") << state(true, true, true, QString(), u"Disconnecting"_qs)
                                       << TrayIconKind::connecting << u":/assets/tray/halvex-cloud-connecting.svg"_qs;
        QTest::newRow("connected") << connectedState() << TrayIconKind::connected
                                   << u":/assets/tray/halvex-cloud-connected.svg"_qs;
        TrayState throughExit = connectedState();
        throughExit.exitNodeInUse = u"10.42.0.11"_qs;
        QTest::newRow("through an exit node")
            << throughExit << TrayIconKind::exitNode << u":/assets/tray/halvex-cloud-exit-node.svg"_qs;
        TrayState silent = throughExit;
        silent.noContact = true;
        // No contact takes priority over an exit node in use.
        QTest::newRow("no contact wins over the exit node")
            << silent << TrayIconKind::noContact << u":/assets/tray/halvex-cloud-no-contact.svg"_qs;
        QTest::newRow("error") << state(true, false, false, QString(), u"Error"_qs) << TrayIconKind::error
                               << u":/assets/tray/halvex-cloud-error.svg"_qs;
    }

    void icon()
    {
        QFETCH(TrayState, state);
        QFETCH(TrayIconKind, kind);
        QFETCH(QString, path);
        QCOMPARE(TrayMenu::iconKind(state), kind);
        // The path follows from the kind alone.
        QCOMPARE(TrayMenu::iconPath(kind), path);
    }

    // After the tray's own entries: the network's, each with its own key.
    void networkEntriesFollow()
    {
        // The connected state with a site has seven tray entries (status, site, separator, toggle,
        // separator, show, quit), so mid(7) starts at the network's first entry, a separator; no
        // contact is index 8 and this device index 9.
        TrayState s = connectedState();
        s.noContact = true;
        const QList<TrayMenuEntry> menu = TrayMenu::entries(s);
        QCOMPARE(labels(menu).mid(7),
                 (QStringList{u"---"_qs,
                              u"No contact with the network"_qs,
                              u"This device: 10.42.0.2"_qs,
                              u"Devices"_qs,
                              u"Exit node"_qs}));
        // The no-contact entry is disabled, while this device's entry can be clicked.
        QCOMPARE(menu[8], item("no_contact", u"No contact with the network"_qs, false));
        QCOMPARE(menu[9], item("this_device", u"This device: 10.42.0.2"_qs));

        // Without a configuration there is nothing of the network to show.
        const QList<TrayMenuEntry> bare = TrayMenu::entries(state(false, false, false, QString(), u"Disconnected"_qs));
        // The last entry is still quit: no network entries follow it.
        QCOMPARE(bare.last(), item("quit", u"Quit"_qs));
    }

    void devicesOnlineFirstAndCapped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");

        // With no device to list, the submenu says so, even though the test adds a device without
        // an address.
        QTest::newRow("none, connected") << 0 << QStringList{u"No devices known yet"_qs};
        QTest::newRow("three") << 3
                               << QStringList{u"dev1  10.42.0.11"_qs, u"dev0  10.42.0.10"_qs, u"dev2  10.42.0.12"_qs};
        // dev1, the only device with a tunnel, leads, followed by the others in the order given:
        // dev1, dev0, dev2 and on. The loop builds the list for 16 devices; first(15) cuts it to
        // the cap.
        QStringList fifteen{u"dev1  10.42.0.11"_qs};
        for (int i = 0; i < 16; ++i) {
            if (i != 1) {
                fifteen << u"dev%1  10.42.0.%2"_qs.arg(i).arg(10 + i);
            }
        }
        QTest::newRow("fifteen") << 15 << fifteen.first(15);
        // With 16 devices, 15 are shown, then a separator and an entry pointing to the app.
        QTest::newRow("sixteen") << 16 << fifteen.first(15) + QStringList{u"---"_qs, u"More in the app…"_qs};
    }

    void devicesOnlineFirstAndCapped()
    {
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        TrayState s = connectedState();
        for (int i = 0; i < count; ++i) {
            // dev1 is the only one with a tunnel.
            s.devices.append({u"dev%1"_qs.arg(i), u"10.42.0.%1"_qs.arg(10 + i), i == 1});
        }
        // A device without an address never shows up in any expected list, even though it has a
        // tunnel.
        s.devices.append({u"no-address"_qs, QString(), true});
        const QList<TrayMenuEntry> menu = TrayMenu::entries(s);
        const TrayMenuEntry* devices = submenu(menu, u"devices"_qs);
        QVERIFY(devices);
        QCOMPARE(labels(devices->children), expected);
        if (count > 0) {
            // An entry's key is "device:" followed by its address, so the leading key is dev1's.
            QCOMPARE(devices->children.first().key, u"device:10.42.0.11"_qs);
        }
        // Only past the limit does the last child carry the devices_more key.
        if (count > TrayMenu::deviceLimit) {
            QCOMPARE(devices->children.last().key, u"devices_more"_qs);
        }
    }

    void aDeviceWithoutNameReadsAsTheDevicesTabSaysIt()
    {
        TrayState s = connectedState();
        s.devices.append({QString(), u"10.42.0.9"_qs, false});
        const QList<TrayMenuEntry> menu = TrayMenu::entries(s);
        const TrayMenuEntry* devices = submenu(menu, u"devices"_qs);
        QVERIFY(devices);
        // A device with no name is listed as "Unknown Device", followed by its address.
        QCOMPARE(devices->children.first().label, u"Unknown Device  10.42.0.9"_qs);
        s.connected = false;
        s.devices.clear();
        const QList<TrayMenuEntry> disconnected = TrayMenu::entries(s);
        // Disconnected with no devices, the submenu holds one disabled prompt to connect.
        QCOMPARE(submenu(disconnected, u"devices"_qs)->children.first(),
                 item("devices_none", u"Connect to list the devices"_qs, false));
    }

    void exitNodesAreOneRadioGroup_data()
    {
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QList<TrayMenuEntry>>("expected");

        const auto none = [](bool checked) {
            return TrayMenuEntry::radioItem(u"exit_node_none"_qs, u"None"_qs, checked);
        };
        const auto alpha = [](bool checked) {
            return TrayMenuEntry::radioItem(u"exit_node:10.42.0.11"_qs, u"alpha  10.42.0.11"_qs, checked);
        };
        // A node with no device at its address shows only the address; alpha shows the device's
        // name as well.
        const auto other = [](bool checked) {
            return TrayMenuEntry::radioItem(u"exit_node:10.42.0.50"_qs, u"10.42.0.50"_qs, checked);
        };
        // None comes first and the offered nodes follow in order; exactly one of them is checked
        // in each row.
        QTest::newRow("none chosen") << std::optional<QString>()
                                     << QList<TrayMenuEntry>{none(true), alpha(false), other(false)};
        QTest::newRow("alpha chosen") << std::optional<QString>(u"10.42.0.11"_qs)
                                      << QList<TrayMenuEntry>{none(false), alpha(true), other(false)};
        // A chosen node that is no longer offered is still appended, checked, at the end.
        QTest::newRow("a node no longer offered still shows")
            << std::optional<QString>(u"10.42.0.77"_qs)
            << QList<TrayMenuEntry>{none(false),
                                    alpha(false),
                                    other(false),
                                    TrayMenuEntry::radioItem(u"exit_node:10.42.0.77"_qs, u"10.42.0.77"_qs, true)};
    }

    void exitNodesAreOneRadioGroup()
    {
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QList<TrayMenuEntry>, expected);
        // The exit node submenu is built even while disconnected.
        TrayState s = state(true, false, false, QString(), u"Disconnected"_qs);
        s.exitNodes = {u"10.42.0.11"_qs, u"10.42.0.50"_qs};
        s.exitNode = chosen;
        s.devices.append({u"alpha"_qs, u"10.42.0.11"_qs, false});
        const QList<TrayMenuEntry> menu = TrayMenu::entries(s);
        const TrayMenuEntry* exitNode = submenu(menu, u"exit_node"_qs);
        QVERIFY(exitNode);
        QCOMPARE(exitNode->label, u"Exit node"_qs);
        QCOMPARE(exitNode->children, expected);
    }
};

QTEST_GUILESS_MAIN(TestTrayMenu)
#include "tst_tray_menu.moc"
