// The device list's state against a real nats-server answering the device
// list, the service client against the scriptable loopback service for the
// tunnel table, the real ping runner on loopback addresses and a real
// settings file.
#include "config_manip.h"
#include "service/service_fixture.h"
#include "support/await_task.h"
#include "support/nats_server_fixture.h"
#include "support/scriptable_service.h"
#include "support/temp_settings.h"

#include "platform/linux/linux_ping_runner.h"
#include "screens/devices/device_ping_tally.h"
#include "screens/devices/public_device_list_state.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;
using test::NatsServerFixture;

// Registers `Json` and the record list as metatypes so they can serve as `QTest` data columns and
// be fetched with `QFETCH`.
Q_DECLARE_METATYPE(halvex::Json)
Q_DECLARE_METATYPE(QList<halvex::PingRecord>)

namespace {

// Base configuration: a loopback lighthouse plus the NATS fixture's device credentials. Each
// top-level key of `extra` is added or replaces the base key, so `{"tsrn_api_key": "wrong"}` keeps
// everything else and changes only the key.
QString document(const Json& extra = Json::object())
{
    Json config{{"lighthouse", {{"hosts", {"127.0.0.1"}}}},
                {"tsrn_api_key", NatsServerFixture::devicePassword},
                {"tsrn_device_name", NatsServerFixture::deviceUser}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        config[it.key()] = it.value();
    }
    return QString::fromStdString(config.dump());
}

Json device(const char* ip, const char* name)
{
    return Json{{"ip", ip}, {"name", name}};
}

QByteArray reply(const Json& devices)
{
    return QByteArray::fromStdString(devices.dump());
}

// A reply carrying both a sequence number and a round-trip time.
PingRecord replyIn(std::chrono::microseconds time, int seq)
{
    PingResponse response;
    response.seq = seq;
    response.time = time;
    return PingRecord::reply(response);
}

// A reply with only a sequence number and no time. The tally logs such a record as "No reply in
// time".
PingRecord lost(int seq)
{
    PingResponse response;
    response.seq = seq;
    return PingRecord::reply(response);
}

// Everything a device list needs, started on demand.
struct DeviceListFixture
{
    test::TempSettings settings;
    NatsServerFixture nats;
    std::unique_ptr<test::NatsResponder> responder;
    test::ScriptableService service;
    test::StandIns standIns;
    std::unique_ptr<DesktopVpnService> client;
    LinuxPingRunner pingRunner;
    QStringList console;
    // Counts calls to the list's `markReconnectNeeded` callback.
    int reconnectMarks = 0;

    DeviceListFixture()
    {
        // The service must be started before the client is built from its options. An empty tunnel
        // table is scripted first, so early polls read no tunnels.
        service.start();
        client = std::make_unique<DesktopVpnService>(standIns.options(service, u"test-secret"_qs));
        setTunnels(Json{{"tunnels", Json::array()}});
        if (nats.isRunning()) {
            responder = std::make_unique<test::NatsResponder>(nats.port(), TessarineService::devicesSubject);
        }
    }

    // Unlike the tab fixture, this also checks the server itself, and `nats.error()` explains a
    // failure.
    bool ready() const { return nats.isRunning() && responder && responder->isReady(); }

    void setTunnels(const Json& table)
    {
        // The service reply carries the tunnel table as a JSON string under "data", not as a
        // nested object.
        service.setReply(u"/tunnels"_qs, test::ScriptedReply::json(200, Json{{"data", table.dump()}}));
    }

    // Each call builds a new list state from the given configuration text. It uses short fetch,
    // poll and ping limits and routes reconnect marks and console lines into this fixture. Nothing
    // starts until `start()` is called.
    std::unique_ptr<PublicDeviceListState> list(const QString& configurationText = document())
    {
        PublicDeviceListState::Inputs inputs;
        inputs.configurationText = configurationText;
        inputs.vpnService = client.get();
        inputs.pingRunner = &pingRunner;
        inputs.markReconnectNeeded = [this] {
            ++reconnectMarks;
        };
        PublicDeviceListState::Options options;
        options.nats.port = nats.port();
        options.nats.connectLimit = 2s;
        options.nats.replyLimit = 2s;
        options.nats.wholeFetchLimit = 4s;
        options.tunnelPollPeriod = 50ms;
        options.ping.interval = 20ms;
        options.ping.timeout = 300ms;
        options.console = [this](const QString& line) {
            console.append(line);
        };
        return std::make_unique<PublicDeviceListState>(std::move(inputs), std::move(options));
    }

    // `QStringList::filter` matches substrings case-sensitively, so the counts below rely on exact
    // console wording.
    QStringList consoleWith(const QString& part) const { return console.filter(part); }
};

void waitLoaded(const PublicDeviceListState& list)
{
    // Up to 10 s, which covers the 4 s whole-fetch limit with room to spare.
    QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 10000);
}

} // namespace

class TestPublicDeviceList final : public QObject
{
    Q_OBJECT

private slots:
    // Registered at run time, before the test functions and their data functions run, because
    // `pingTally` uses `PingStatus` as a data column.
    void initTestCase() { qRegisterMetaType<PingStatus>(); }

    // This machine is never listed; what remains is shown, merged into the
    // stored configuration and pinged, and new names start blocked unsaved.
    void fetchShowsMergesAndPings_data()
    {
        QTest::addColumn<Json>("fetched");
        QTest::addColumn<QStringList>("shown");

        // Each row lists what is fetched and the card titles expected in order. The entry named as
        // this machine's device user is never shown.
        QTest::newRow("own device only") << Json::array({device("127.0.0.9", NatsServerFixture::deviceUser)})
                                         << QStringList{};
        QTest::newRow("own device among others") << Json::array({device("127.0.0.2", "lh-1"),
                                                                 device("127.0.0.9", NatsServerFixture::deviceUser),
                                                                 device("127.0.0.3", "laptop")})
                                                 << QStringList{u"lh-1"_qs, u"laptop"_qs};
        QTest::newRow("own name in other case stays")
            << Json::array({device("127.0.0.2", "DEVICE-1")}) << QStringList{u"DEVICE-1"_qs};
        QTest::newRow("empty list") << Json::array() << QStringList{};
    }

    void fetchShowsMergesAndPings()
    {
        QFETCH(Json, fetched);
        QFETCH(QStringList, shown);
        DeviceListFixture f;
        QVERIFY2(f.ready(), qPrintable(f.nats.error()));
        f.responder->answerWith(reply(fetched));
        // The stored configuration carries an extra relay section. The saved result must then
        // equal the merge function applied to exactly this text.
        const QString stored = document(Json{{"relay", {{"relays", {"10.0.0.99"}}}}});
        ConfigService::updateConfigDirectly(stored);

        auto list = f.list(stored);
        list->start();
        // Loading is reported as soon as `start()` returns, before the server answers.
        QVERIFY(list->loading());
        waitLoaded(*list);

        QVERIFY(!list->errorText());
        QStringList names;
        for (int row = 0; row < list->model().rowCount(); ++row) {
            names.append(list->model().cardAt(row).title);
        }
        QCOMPARE(names, shown);
        QCOMPARE(list->hasDevices(), !shown.isEmpty());

        DeviceList filtered = list->model().devices();
        if (shown.isEmpty()) {
            // Nothing to merge: the stored configuration stays as it was, no ping starts.
            QCOMPARE(ConfigService::loadSavedConfig(), stored);
            // An empty list writes nothing and logs that exactly once.
            QCOMPARE(f.consoleWith(u"[Devices] Empty device list, keeping the existing configuration"_qs).size(), 1);
            QVERIFY(f.consoleWith(u"[Ping]"_qs).isEmpty());
            return;
        }
        // The expected text is produced by the same merge function with a console that discards
        // its lines, so this checks that the list saved that merge and nothing else.
        QCOMPARE(ConfigService::loadSavedConfig(), applyPublicDevicesConfig(stored, filtered, [](const QString&) {}));
        QCOMPARE(f.consoleWith(u"[Devices] Configuration updated successfully"_qs).size(), 1);

        // New names start blocked, but only in memory.
        for (const QString& name : shown) {
            QVERIFY(list->model().allowedDevices().contains(name));
            QVERIFY(!list->model().allowedDevices().isAllowed(name));
        }
        // The stored allowed-devices map stays empty until a switch is used.
        QVERIFY(ConfigService::loadAllowedDevices().isEmpty());

        // Every device with an address is pinged once, all at the same time.
        // Loopback answers in well under a millisecond, which by the counting
        // rule is no usable reply, so whether a marker ends green or red
        // depends on the machine's load; that it ends, with its lines, does not.
        QTRY_VERIFY_WITH_TIMEOUT(!list->model().anyPinging(), 10000);
        for (int row = 0; row < list->model().rowCount(); ++row) {
            const std::optional<PingStatus> ping = list->model().cardAt(row).ping;
            QVERIFY(ping == PingStatus::success || ping == PingStatus::failed);
            const QString ip = *DeviceCardRules::overlayAddress(list->model().recordAt(row));
            // Each address gets one "Response" line per request of a run
            // (`DevicePingTally::requestCount`) and exactly one start line.
            QCOMPARE(f.consoleWith(u"[Ping] "_qs + ip + u" - Response: "_qs).size(), DevicePingTally::requestCount);
            QCOMPARE(f.consoleWith(u"[Ping] Starting ICMP ping for "_qs + ip).size(), 1);
        }
        // A single summary line covers the whole batch, for example "Starting to ping 2 devices"
        // in the second data row.
        QCOMPARE(f.consoleWith(u"[Ping] Starting to ping "_qs + QString::number(shown.size()) + u" devices"_qs).size(),
                 1);
    }

    void fetchFailuresShowTheErrorCard_data()
    {
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("shown");

        // The first three rows each lack one key the fetch needs and expect its exact message.
        // "wrong key" is complete but uses a key the server rejects; its message is only checked
        // not to be the generic "Exception:" text.
        QTest::newRow("no lighthouse") << QString::fromStdString(
                                              Json{{"tsrn_api_key", "k"}, {"tsrn_device_name", "d"}}.dump())
                                       << u"No lighthouse configured yet. Connect to the VPN first, then retry."_qs;
        QTest::newRow("no device name")
            << QString::fromStdString(Json{{"lighthouse", {{"hosts", {"127.0.0.1"}}}}, {"tsrn_api_key", "k"}}.dump())
            << u"Device name not found in config"_qs;
        QTest::newRow("no API key") << QString::fromStdString(Json{{"lighthouse", {{"hosts", {"127.0.0.1"}}}}}.dump())
                                    << u"API key not found in config"_qs;
        QTest::newRow("wrong key") << document(Json{{"tsrn_api_key", "wrong"}}) << QString();
    }

    void fetchFailuresShowTheErrorCard()
    {
        QFETCH(QString, configuration);
        QFETCH(QString, shown);
        DeviceListFixture f;
        QVERIFY(f.ready());
        f.responder->answerWith(reply(Json::array({device("127.0.0.2", "lh")})));
        ConfigService::updateConfigDirectly(configuration);

        auto list = f.list(configuration);
        list->start();
        waitLoaded(*list);
        QVERIFY(list->errorText());
        if (!shown.isEmpty()) {
            QCOMPARE(*list->errorText(), shown);
        } else {
            QVERIFY(!list->errorText()->startsWith(u"Exception:"));
        }
        // Every failure logs one error line, leaves the stored configuration unchanged and starts
        // no ping.
        QCOMPARE(f.consoleWith(u"[Devices] Error fetching public devices: "_qs).size(), 1);
        QCOMPARE(ConfigService::loadSavedConfig(), configuration);
        QVERIFY(f.consoleWith(u"[Ping]"_qs).isEmpty());

        // "Retry" after the lighthouse is right again shows the list.
        list->setConfigurationText(document());
        // Retry calls the fetch directly with corrected text. The returned task is kept in `retry`
        // for the rest of the test, and loading is already true when the call returns.
        QCoro::Task<void> retry = list->_fetchPublicDevices();
        QVERIFY(list->loading());
        waitLoaded(*list);
        QVERIFY(!list->errorText());
        QCOMPARE(list->model().rowCount(), 1);
    }

    // A list that goes while the lighthouse is still answering shows,
    // merges and pings nothing.
    void resultsAfterTheListIsGoneAreDropped()
    {
        DeviceListFixture f;
        QVERIFY(f.ready());
        // A 300 ms delay, then the list is destroyed once the request has arrived. Waiting 600 ms
        // gives the late answer time to be dropped.
        f.responder->answerWith(reply(Json::array({device("127.0.0.2", "lh")})), 300ms);
        const QString stored = document();
        ConfigService::updateConfigDirectly(stored);

        auto list = f.list(stored);
        list->start();
        QTRY_COMPARE(f.responder->requestCount(), 1);
        list.reset();
        QTest::qWait(600);
        QCOMPARE(ConfigService::loadSavedConfig(), stored);
        // No "Applying" line proves that the late answer never reached the merge step.
        QVERIFY(f.consoleWith(u"[Devices] Applying"_qs).isEmpty());
        QVERIFY(f.consoleWith(u"[Ping]"_qs).isEmpty());
    }

    void switchStoresTheWholeMapAndMarksReconnect()
    {
        DeviceListFixture f;
        QVERIFY(f.ready());
        f.responder->answerWith(reply(Json::array({device("127.0.0.2", "lh"), device("127.0.0.3", "laptop")})));
        // A device not in the fetched list, saved earlier. The saved map must keep it.
        AllowedDevices earlier;
        earlier.set(u"printer"_qs, true);
        ConfigService::saveAllowedDevices(earlier);

        auto list = f.list();
        list->start();
        waitLoaded(*list);
        QCOMPARE(f.reconnectMarks, 0);

        list->setDeviceAllowed(u"laptop"_qs, true);
        const AllowedDevices stored = ConfigService::loadAllowedDevices();
        // The earlier entry stays first. The listed names follow in list order, and only the
        // switched one is allowed.
        QCOMPARE(stored.entries(),
                 (QList<AllowedDevices::Entry>{{u"printer"_qs, true}, {u"lh"_qs, false}, {u"laptop"_qs, true}}));
        // Each switch, in either direction, marks reconnect exactly once.
        QCOMPARE(f.reconnectMarks, 1);
        QVERIFY(list->model().cardAt(1).allowed);
        // The console line gives the name twice, as "laptop (laptop)".
        QCOMPARE(f.consoleWith(u"[Device] laptop (laptop) is now allowed"_qs).size(), 1);

        list->setDeviceAllowed(u"laptop"_qs, false);
        QVERIFY(!ConfigService::loadAllowedDevices().isAllowed(u"laptop"_qs));
        QCOMPARE(f.consoleWith(u"[Device] laptop (laptop) is now blocked"_qs).size(), 1);
        QCOMPARE(f.reconnectMarks, 2);
    }

    void tunnelPolling()
    {
        DeviceListFixture f;
        QVERIFY(f.ready());
        f.responder->answerWith(reply(Json::array({device("127.0.0.2", "hub"), device("127.0.0.3", "laptop")})));
        f.setTunnels(Json{{"tunnels",
                           {{{"vpnIp", "127.0.0.3"}, {"direct", false}, {"relays", {"127.0.0.2", "10.9.9.9"}}},
                            {{"vpnIp", "127.0.0.2"}, {"direct", true}, {"currentRemote", "192.0.2.1:4242"}}}}});
        auto list = f.list();
        list->start();
        waitLoaded(*list);
        QTRY_VERIFY(list->model().cardAt(1).tunnelPill.has_value());
        QCOMPARE(list->model().cardAt(1).tunnelPill->text, u"Relayed via hub, 10.9.9.9"_qs);
        QCOMPARE(list->model().cardAt(0).tunnelPill->text, u"Direct · 192.0.2.1:4242"_qs);

        // A table that cannot be read keeps the previous rows.
        f.service.setReply(u"/tunnels"_qs, test::ScriptedReply::json(200, Json{{"data", "[1, 2]"}}));
        QTRY_VERIFY(!f.consoleWith(u"[Tunnels] Error polling tunnel status: "_qs).isEmpty());
        QVERIFY(list->model().cardAt(1).tunnelPill.has_value());

        // A service that cannot be asked reports an empty table: the pills go.
        f.service.setReply(u"/tunnels"_qs, test::ScriptedReply::json(500, Json{{"message", "down"}}));
        QTRY_VERIFY(!list->model().cardAt(1).tunnelPill.has_value());
    }

    // A run whose address cannot be pinged ends red, with its console line.
    void pingFailureMarksRed()
    {
        DeviceListFixture f;
        QVERIFY(f.ready());
        // An address that is not an IP makes the ping run fail, ending the card red with an
        // "Unexpected error" line.
        f.responder->answerWith(reply(Json::array({device("not-an-address", "odd")})));
        auto list = f.list();
        list->start();
        waitLoaded(*list);
        QTRY_COMPARE(list->model().cardAt(0).ping, PingStatus::failed);
        QCOMPARE(f.consoleWith(u"[Ping] not-an-address - Unexpected error: "_qs).size(), 1);
    }

    // Success needs at least 2 usable replies out of the 3 requests. The count is over 3 even when
    // fewer records arrive, as in "nothing at all" (0/3). Times print truncated to whole
    // milliseconds (400 µs as "<1ms", 12900 µs as "12ms"), and the average is truncated too: 0 and
    // 5 give 2, and 12 and 15 give 13.
    void pingTally_data()
    {
        QTest::addColumn<QList<PingRecord>>("records");
        QTest::addColumn<PingStatus>("status");
        QTest::addColumn<int>("average");
        QTest::addColumn<QStringList>("lines");

        using std::chrono::microseconds;
        // A device next door answers faster than a millisecond: it is there.
        QTest::newRow("0 ms, 5 ms and lost")
            << QList<PingRecord>{replyIn(microseconds(400), 1), replyIn(microseconds(5000), 2), lost(3)}
            << PingStatus::success << 2
            << QStringList{u"Success: <1ms"_qs,
                           u"Success: 5ms"_qs,
                           u"No reply in time (treating as failure)"_qs,
                           u"Success! Average ping: 2ms from 2/3 attempts"_qs};
        QTest::newRow("all under a millisecond")
            << QList<PingRecord>{replyIn(microseconds(572), 1), replyIn(microseconds(375), 2), lost(3)}
            << PingStatus::success << 0
            << QStringList{u"Success: <1ms"_qs,
                           u"Success: <1ms"_qs,
                           u"No reply in time (treating as failure)"_qs,
                           u"Success! Average ping: <1ms from 2/3 attempts"_qs};
        QTest::newRow("one reply and two lost")
            << QList<PingRecord>{replyIn(microseconds(400), 1), lost(2), lost(3)} << PingStatus::failed << -1
            << QStringList{u"Success: <1ms"_qs,
                           u"No reply in time (treating as failure)"_qs,
                           u"No reply in time (treating as failure)"_qs,
                           u"Insufficient successful pings (1/3), marking as unreachable"_qs};
        QTest::newRow("12 ms, 15 ms and lost")
            << QList<PingRecord>{replyIn(microseconds(12900), 1), replyIn(microseconds(15000), 2), lost(3)}
            << PingStatus::success << 13
            << QStringList{u"Success: 12ms"_qs,
                           u"Success: 15ms"_qs,
                           u"No reply in time (treating as failure)"_qs,
                           u"Success! Average ping: 13ms from 2/3 attempts"_qs};
        // An error record logs "Failed:" and counts as neither reply nor loss. With replies at 3
        // and 4 ms, the result is 2/3 and an average of 3.
        QTest::newRow("errors count as nothing") << QList<PingRecord>{PingRecord::failure(u"Network is unreachable"_qs),
                                                                      replyIn(microseconds(3000), 2),
                                                                      replyIn(microseconds(4000), 3)}
                                                 << PingStatus::success << 3
                                                 << QStringList{u"Failed: Network is unreachable"_qs,
                                                                u"Success: 3ms"_qs,
                                                                u"Success: 4ms"_qs,
                                                                u"Success! Average ping: 3ms from 2/3 attempts"_qs};
        QTest::newRow("nothing at all") << QList<PingRecord>{} << PingStatus::failed << -1
                                        << QStringList{
                                               u"Insufficient successful pings (0/3), marking as unreachable"_qs};
    }

    void pingTally()
    {
        QFETCH(QList<PingRecord>, records);
        QFETCH(PingStatus, status);
        QFETCH(int, average);
        QFETCH(QStringList, lines);

        QStringList console;
        DevicePingTally tally(u"10.0.0.5"_qs, [&console](const QString& line) { console.append(line); });
        for (const PingRecord& record : records) {
            tally.take(record);
        }
        // `averageMs()` is checked only for success; the -1 in failing rows is never compared.
        QCOMPARE(tally.finish(), status);
        if (status == PingStatus::success) {
            QCOMPARE(tally.averageMs(), average);
        }
        QStringList expected;
        for (const QString& line : lines) {
            expected.append(u"[Ping] 10.0.0.5 - "_qs + line);
        }
        // One "Response" line is logged per record that carries a response, lost ones included,
        // while error records log none. Its wording is not checked, so those lines are removed
        // before the rest are compared in order.
        QCOMPARE(console.filter(u" - Response: "_qs).size(),
                 std::count_if(records.cbegin(), records.cend(), [](const PingRecord& r) { return r.response; }));
        QStringList withoutResponses = console;
        withoutResponses.removeIf([](const QString& line) { return line.contains(u" - Response: "); });
        QCOMPARE(withoutResponses, expected);
    }
};

// No widgets are used here, so a core application is enough.
QTEST_GUILESS_MAIN(TestPublicDeviceList)
#include "tst_public_device_list.moc"
