/*
 * Tests for the static helpers of TessarineService that pick addresses and read device lists out
 * of JSON. One helper orders addresses. Two pick the lighthouse's addresses from a config
 * document. One picks the DNS addresses of server nodes from a device list. One turns a raw
 * lighthouse reply into device records or throws. Every check calls these helpers directly on
 * literal JSON, with no network and no shared state between test functions. Data-driven cases pair
 * a `_data` function that fills the rows with a function of the same name that runs once per row.
 */
#include "core/errors.h"

#include "services/tessarine_service.h"

#include <QTest>

using namespace halvex;

namespace {

// Throws if the text is not valid JSON; every input passed here is a literal, so a throw means the
// literal itself is broken.
Json parse(const QString& json)
{
    return Json::parse(json.toStdString());
}

// Copies each element of a JSON array into a DeviceList in the same order, so the test can feed a
// list built by hand to code that expects records.
DeviceList deviceList(const QString& json)
{
    DeviceList list;
    for (const Json& device : parse(json)) {
        list.push_back(device);
    }
    return list;
}

// Reduces a comparison result to -1, 0 or 1, so rows can state only the order and not the exact
// magnitude; for example sign(-7) = 0 - 1 = -1 and sign(0) = 0 - 0 = 0.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

class DeviceDirectoryTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compareIPs_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numeric, not textual") << "10.0.0.2"
                                              << "10.0.0.10" << -1;
        QTest::newRow("last byte") << "192.168.201.9"
                                   << "192.168.201.10" << -1;
        QTest::newRow("first byte above 127") << "200.0.0.1"
                                              << "100.0.0.1" << 1;
        QTest::newRow("IPv4 before IPv6") << "255.255.255.255"
                                          << "::1" << -1;
        QTest::newRow("IPv6 by bytes") << "2001:db8::10"
                                       << "2001:db8::9" << 1;
        QTest::newRow("address before name") << "lh.example.net"
                                             << "10.0.0.1" << 1;
        QTest::newRow("names as texts") << "alpha"
                                        << "beta" << -1;
        // Surrounding blanks are ignored, so the padded form compares equal.
        QTest::newRow("equal") << "10.0.0.1"
                               << " 10.0.0.1 " << 0;
        // "127.1" is not taken as an address and sorts as a name, after any real address.
        QTest::newRow("loose form is a name") << "127.1"
                                              << "10.0.0.1" << 1;
    }

    void compareIPs()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Both argument orders are checked, so each row also proves the comparison is
        // antisymmetric: swapping a and b must flip the sign, and equal stays 0.
        QCOMPARE(sign(TessarineService::compareIPs(a, b)), order);
        QCOMPARE(sign(TessarineService::compareIPs(b, a)), -order);
    }

    void lighthouseChoices_data()
    {
        QTest::addColumn<QString>("document");
        // An empty string here stands for std::nullopt, because the test maps a missing result
        // through value_or(QString()).
        QTest::addColumn<QString>("lowest"); // empty: none
        QTest::addColumn<QStringList>("dns");
        // Blank host entries are dropped, and the rest are ordered numerically: .10 sorts after
        // .9, so .9 is both the lowest and first in the DNS list.
        QTest::newRow("numeric order, empty entries dropped")
            << R"({"lighthouse":{"hosts":["192.168.201.10","192.168.201.9",""]}})"
            << "192.168.201.9" << QStringList{QStringLiteral("192.168.201.9"), QStringLiteral("192.168.201.10")};
        // Three hosts go in and only the two lowest come out, in ascending order.
        QTest::newRow("at most two") << R"({"lighthouse":{"hosts":["10.0.0.3","10.0.0.2","10.0.0.1"]}})"
                                     << "10.0.0.1"
                                     << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
        QTest::newRow("no lighthouse") << R"({})"
                                       << "" << QStringList{};
        QTest::newRow("null hosts") << R"({"lighthouse":{"hosts":null}})"
                                    << "" << QStringList{};
    }

    void lighthouseChoices()
    {
        QFETCH(QString, document);
        QFETCH(QString, lowest);
        QFETCH(QStringList, dns);
        QCOMPARE(TessarineService::getLowestLighthouseIP(parse(document)).value_or(QString()), lowest);
        QCOMPARE(TessarineService::getLighthouseDNSIPs(parse(document)), dns);
    }

    void lighthouseOfTheWrongKindFails()
    {
        // A "lighthouse" that is not an object, or "hosts" that is not a list, must throw
        // FormatException; only an absent lighthouse or null hosts count as "none".
        QVERIFY_THROWS_EXCEPTION(
            FormatException, TessarineService::getLowestLighthouseIP(parse(QStringLiteral(R"({"lighthouse":[]})"))));
        QVERIFY_THROWS_EXCEPTION(
            FormatException,
            TessarineService::getLowestLighthouseIP(parse(QStringLiteral(R"({"lighthouse":{"hosts":"x"}})"))));
    }

    void serverNodesServeDns()
    {
        // The expected list fits this reading: records with a numeric, non-zero halvexNode and an
        // "ip" are kept; 0, the text "1", a missing flag and a missing ip drop out; the rest (.10,
        // .9, .11) are ordered numerically and cut to two, giving .9 and .10.
        const DeviceList devices = deviceList(QStringLiteral(R"([
            {"ip":"10.0.0.10","halvexNode":1},{"ip":"10.0.0.4","halvexNode":0},{"ip":"10.0.0.5","halvexNode":"1"},
            {"ip":"10.0.0.6"},{"ip":"10.0.0.9","halvexNode":3},{"halvexNode":1},{"ip":"10.0.0.11","halvexNode":2}])"));
        QCOMPARE(TessarineService::getHalvexNodeDNSIPs(devices),
                 (QStringList{QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10")}));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("reply");
        // Successful rows compare the records re-serialised as JSON text, so any field that is
        // lost or added shows up in the text.
        QTest::addColumn<QString>("result"); // the records as JSON, or the failure's text
        // Non-object elements such as the number 3 are silently dropped and do not cause a
        // failure.
        QTest::newRow("array, non-objects dropped") << R"([{"ip":"a"},{"ip":"b"},3])"
                                                    << R"([{"ip":"a"},{"ip":"b"}])";
        // A wrapped reply keeps its records from "data" unchanged, extra fields included; sibling
        // keys such as "n" are ignored.
        QTest::newRow("object with data") << R"({"data":[{"ip":"a","extra":true}],"n":1})"
                                          << R"([{"ip":"a","extra":true}])";
        QTest::newRow("empty array") << "[]"
                                     << "[]";
        QTest::newRow("not JSON") << "{oops"
                                  << "Exception: Malformed device list reply from lighthouse (not JSON)";
        QTest::newRow("no data") << R"({"devices":[]})"
                                 << "Exception: Malformed device list reply from lighthouse (no \"data\" field)";
        QTest::newRow("null data") << R"({"data":null})"
                                   << "Exception: Malformed device list reply from lighthouse (\"data\" is null)";
        QTest::newRow("object data")
            << R"({"data":{}})"
            << "Exception: Malformed device list reply from lighthouse (\"data\" is object, expected a list)";
        QTest::newRow("text") << R"("hello")"
                              << "Exception: Malformed device list reply from lighthouse (string)";
        QTest::newRow("number") << "7"
                                << "Exception: Malformed device list reply from lighthouse (number)";
    }

    void replies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        QString outcome;
        // Either the dump of the parsed records or the error's text ends up in outcome, so one
        // string column covers both success and failure rows.
        try {
            const DeviceList devices = TessarineService::parseDevicesReply(reply);
            outcome = QString::fromStdString(Json(devices).dump());
        } catch (const Error& e) {
            outcome = e.text();
        }
        QCOMPARE(outcome, result);
    }
};

QTEST_MAIN(DeviceDirectoryTest)
#include "tst_device_directory.moc"
