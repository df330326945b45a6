/*
 * Checks readTunnelTable(), which turns a JSON document holding a tunnels list into a table keyed
 * by each entry's vpnIp. The data-driven slots cover which entries become keys, how an entry's
 * members are read with lenient typing, and duplicate addresses. They also cover the texts refused
 * with FormatException. emptyTunnelTableText() must read back as an empty table.
 */
#include "core/errors.h"

#include "services/tunnel_table.h"

#include <QTest>

using namespace halvex;

class TunnelTableTest final : public QObject
{
    Q_OBJECT

private slots:
    // An absent or null tunnels member reads as an empty table rather than an error, unlike a
    // tunnels member that is not a list.
    void readsEntriesByAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("empty list") << QStringLiteral(R"({"tunnels":[]})") << QStringList();
        QTest::newRow("no tunnels member") << QStringLiteral(R"({"other":1})") << QStringList();
        QTest::newRow("null tunnels member") << QStringLiteral(R"({"tunnels":null})") << QStringList();
        // Of the seven items only the last is kept: the number, string, null and array are not
        // objects, and the two objects have no usable vpnIp (missing, or null).
        QTest::newRow("skips non-objects and entries without address")
            << QStringLiteral(R"({"tunnels":[1,"x",null,[],{"direct":true},{"vpnIp":null},{"vpnIp":"10.0.0.2"}]})")
            << QStringList{QStringLiteral("10.0.0.2")};
        // A number or boolean vpnIp is turned into text, so 42 becomes "42" and true becomes
        // "true".
        QTest::newRow("non-text address becomes text") << QStringLiteral(R"({"tunnels":[{"vpnIp":42},{"vpnIp":true}]})")
                                                       << QStringList{QStringLiteral("42"), QStringLiteral("true")};
    }

    void readsEntriesByAddress()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, addresses);
        QCOMPARE(readTunnelTable(text).keys(), addresses);
    }

    // Two entries with the same vpnIp leave one key whose members all come from the later entry.
    void aLaterEntryReplacesAnEarlierOne()
    {
        const TunnelTable table = readTunnelTable(QStringLiteral(
            R"({"tunnels":[{"vpnIp":"10.0.0.1","direct":true},{"vpnIp":"10.0.0.1","direct":false,"relays":["10.0.0.9"]}]})"));
        QCOMPARE(table.size(), 1);
        QCOMPARE(table.value(QStringLiteral("10.0.0.1")).direct, false);
        QCOMPARE(table.value(QStringLiteral("10.0.0.1")).relays, QStringList{QStringLiteral("10.0.0.9")});
    }

    void readsTheMembersOfAnEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("currentRemote");
        QTest::addColumn<QStringList>("relays");
        QTest::addColumn<QString>("staticHostname");
        QTest::addColumn<QString>("resolvedAddress");

        // With all six members present and correctly typed, each is copied as given; relays is an
        // empty list.
        QTest::newRow("all members")
            << QStringLiteral(R"({"vpnIp":"a","direct":true,"currentRemote":"192.0.2.1:4242","relays":[],)"
                              R"("staticHostname":"lh.example.net","resolvedAddress":"192.0.2.1"})")
            << true << QStringLiteral("192.0.2.1:4242") << QStringList() << QStringLiteral("lh.example.net")
            << QStringLiteral("192.0.2.1");
        QTest::newRow("only an address") << QStringLiteral(R"({"vpnIp":"a"})") << false << QString() << QStringList()
                                         << QString() << QString();
        // direct is true only for the JSON boolean true; the string "true" reads as false.
        QTest::newRow("only the boolean true is direct") << QStringLiteral(R"({"vpnIp":"a","direct":"true"})") << false
                                                         << QString() << QStringList() << QString() << QString();
        // Relay items are turned into text the same way as vpnIp, so 7 becomes "7".
        QTest::newRow("relays become text")
            << QStringLiteral(R"({"vpnIp":"a","relays":["10.0.0.1",7]})") << false << QString()
            << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("7")} << QString() << QString();
        // A member of the wrong type reads as its empty value instead of dropping the entry.
        QTest::newRow("wrong member types read as empty")
            << QStringLiteral(R"({"vpnIp":"a","currentRemote":5,"relays":"x","staticHostname":{}})") << false
            << QString() << QStringList() << QString() << QString();
    }

    void readsTheMembersOfAnEntry()
    {
        QFETCH(QString, entry);
        QFETCH(bool, direct);
        QFETCH(QString, currentRemote);
        QFETCH(QStringList, relays);
        QFETCH(QString, staticHostname);
        QFETCH(QString, resolvedAddress);

        // Wraps the row's single entry in a tunnels list and looks it up by the address "a" that
        // every row uses.
        const TunnelEntry tunnel = readTunnelTable(QStringLiteral(R"({"tunnels":[)") + entry + QStringLiteral("]}"))
                                       .value(QStringLiteral("a"));
        QCOMPARE(tunnel.vpnIp, QStringLiteral("a"));
        QCOMPARE(tunnel.direct, direct);
        QCOMPARE(tunnel.currentRemote, currentRemote);
        QCOMPARE(tunnel.relays, relays);
        QCOMPARE(tunnel.staticHostname, staticHostname);
        QCOMPARE(tunnel.resolvedAddress, resolvedAddress);
    }

    // Text that is not JSON, empty text, a top-level array, and a tunnels member that is an object
    // all throw FormatException.
    void refusesWhatIsNotATable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << QStringLiteral("tunnels");
        QTest::newRow("empty text") << QString();
        QTest::newRow("a list") << QStringLiteral("[]");
        QTest::newRow("tunnels not a list") << QStringLiteral(R"({"tunnels":{}})");
    }

    void refusesWhatIsNotATable()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(FormatException, readTunnelTable(text));
    }

    // The text that stands for an empty table must parse without error and yield no entries.
    void theEmptyTableReadsAsEmpty() { QVERIFY(readTunnelTable(emptyTunnelTableText()).isEmpty()); }
};

QTEST_GUILESS_MAIN(TunnelTableTest)
#include "tst_tunnel_table.moc"
