/*
 * Tests TessarineService::fetchPublicDevices end to end against a real NATS server that a fixture
 * starts, with a responder answering on the devices subject. Each test builds a config document,
 * runs the fetch through fetch(), and checks the result or the failure text, the progress log
 * lines and the cached device list. The server and responder are created once in initTestCase and
 * shared by every test, so tests that silence or remove the responder must put it back before they
 * end. fetch() also checks every run for a leak of the device's API key into logs or errors.
 * Timing tests depend on the connect, reply and whole-fetch limits in NatsFetchSettings and how
 * they relate to each other.
 */
#include "core/errors.h"
#include "support/await_task.h"
#include "support/nats_server_fixture.h"
#include "support/temp_settings.h"

#include "services/config_service.h"
#include "services/tessarine_service.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

using test::NatsServerFixture;

// A null QString leaves the key out of the document entirely, while an empty but non-null QString
// writes an empty value; the "failures" rows rely on both forms.
QString document(const QString& apiKey = QString::fromLatin1(NatsServerFixture::devicePassword),
                 const QString& deviceName = QString::fromLatin1(NatsServerFixture::deviceUser))
{
    Json config{{"lighthouse", {{"hosts", {"127.0.0.1"}}}}};
    if (!apiKey.isNull()) {
        config["tsrn_api_key"] = apiKey.toStdString();
    }
    if (!deviceName.isNull()) {
        config["tsrn_device_name"] = deviceName.toStdString();
    }
    return QString::fromStdString(config.dump());
}

struct Fetch
{
    QStringList log;
    QString failure; // the failure's text, empty on success
    DeviceList devices;
};

// Blocks until the fetch task finishes, collecting each progress line in order. An Error thrown by
// the task becomes the failure text instead of failing the test, so callers can compare it.
Fetch fetch(const QString& config, const NatsFetchSettings& settings)
{
    Fetch result;
    try {
        result.devices = test::awaitTask(TessarineService::fetchPublicDevices(
            [&result](const QString& line) { result.log.append(line); }, config, settings));
    } catch (const Error& e) {
        result.failure = e.text();
    }
    // The device's key must never surface, whatever happened.
    const QString key = QString::fromLatin1(NatsServerFixture::devicePassword);
    // qFatal aborts the whole test run rather than failing a single case, so a key leak cannot be
    // missed among other results.
    for (const QString& line : result.log) {
        if (line.contains(key)) {
            qFatal("API key in a log line");
        }
    }
    if (result.failure.contains(key)) {
        qFatal("API key in a failure");
    }
    return result;
}

QString recordsText(const DeviceList& devices)
{
    return QString::fromStdString(Json(devices).dump());
}

} // namespace

class NatsFetchTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NatsServerFixture> m_server;
    std::unique_ptr<test::NatsResponder> m_responder;

    // Only the port comes from the fixture; the three limits are defaults that individual tests
    // shorten to force timeouts.
    NatsFetchSettings settings() const
    {
        NatsFetchSettings quick;
        quick.port = m_server->port();
        // Generous where nothing waits for them: loaded CI machines connect slowly.
        quick.connectLimit = 3000ms;
        quick.replyLimit = 3000ms;
        // The whole-fetch limit is twice the connect or reply limit, so in the default settings a
        // slow connect or a slow reply fails first with its own message.
        quick.wholeFetchLimit = 6000ms;
        return quick;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<NatsServerFixture>();
        // Without a running server every later test would fail for the wrong reason, so startup
        // failure stops here with the fixture's own error text.
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
        m_responder = std::make_unique<test::NatsResponder>(m_server->port(), TessarineService::devicesSubject);
        QVERIFY(m_responder->isReady());
    }

    void cleanupTestCase()
    {
        // The responder is torn down before the server it is connected to.
        m_responder.reset();
        m_server.reset();
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("records");
        // The bare number 7 is dropped from the records, as in the parser's own tests.
        QTest::newRow("array") << QByteArray(R"([{"ip":"10.0.0.1","name":"lh"},{"ip":"10.0.0.2"},7])")
                               << R"([{"ip":"10.0.0.1","name":"lh"},{"ip":"10.0.0.2"}])";
        QTest::newRow("object with data") << QByteArray(R"({"data":[{"ip":"10.0.0.3"}]})") << R"([{"ip":"10.0.0.3"}])";
    }

    void replies()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, records);
        // The cached device list is read back at the end of this test, within the scope of this
        // store.
        test::TempSettings store;
        m_responder->answerWith(payload, 50ms);
        const int before = m_responder->requestCount();
        const Fetch result = fetch(document(), settings());
        QCOMPARE(result.failure, QString());
        QCOMPARE(recordsText(result.devices), records);
        QCOMPARE(recordsText(ConfigService::loadCachedPublicDevices()), records);
        // A successful fetch sends exactly one request, and that request carries an empty payload.
        QCOMPARE(m_responder->requestCount(), before + 1);
        QCOMPARE(m_responder->lastRequestSize(), 0);
        const QString port = QString::number(m_server->port());
        // The log holds exactly these three lines in this order, and the count in the last line
        // must match the records actually returned.
        QCOMPARE(result.log,
                 (QStringList{QStringLiteral("Connecting to lighthouse NATS at 127.0.0.1:") + port,
                              QStringLiteral("Requesting device list from halvex._global_.tessarine.public-devices"),
                              QStringLiteral("Received ") + QString::number(result.devices.size()) +
                                  QStringLiteral(" devices from NATS")}));
    }

    void unusableRepliesLeaveTheCache_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("failure");
        // An empty list is not an error, yet it must not overwrite a cache that still holds
        // devices.
        QTest::newRow("empty list") << QByteArray("[]") << QString();
        QTest::newRow("garbage") << QByteArray("\x01\x02 not json")
                                 << "Exception: Malformed device list reply from lighthouse (not JSON)";
        // Replacement characters must not reach firewall rules as names.
        QTest::newRow("not UTF-8") << QByteArray("[{\"ip\":\"10.0.0.4\",\"name\":\"caf\xe9\"}]")
                                   << "Exception: Malformed device list reply from lighthouse (not UTF-8 text)";
        QTest::newRow("wrong shape") << QByteArray(R"({"data":"x"})")
                                     << "Exception: Malformed device list reply from lighthouse (\"data\" is string, "
                                        "expected a list)";
    }

    void unusableRepliesLeaveTheCache()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, failure);
        test::TempSettings store;
        // A cached record is saved first, so the test can prove that a reply that cannot be used
        // leaves it untouched.
        const DeviceList cached{Json{{"ip", "10.0.0.9"}}};
        ConfigService::saveCachedPublicDevices(cached);
        m_responder->answerWith(payload);
        const Fetch result = fetch(document(), settings());
        QCOMPARE(result.failure, failure);
        // Whether the reply failed or was simply empty, the caller gets no devices.
        QVERIFY(result.devices.empty());
        QCOMPARE(recordsText(ConfigService::loadCachedPublicDevices()), recordsText(cached));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("failure");
        // The rows follow the order in which the config is checked: lighthouse, then API key, then
        // device name. The last row has no device name, yet reports the key's wrong type.
        QTest::newRow("no lighthouse") << R"({"tsrn_api_key":"k","tsrn_device_name":"d"})"
                                       << "Exception: No lighthouse IP found in config";
        QTest::newRow("no API key") << document(QString()) << "Exception: API key not found in config";
        // An empty key counts as missing, just as an absent key does.
        QTest::newRow("empty API key") << document(QStringLiteral("")) << "Exception: API key not found in config";
        QTest::newRow("no device name") << document(QString::fromLatin1(NatsServerFixture::devicePassword), QString())
                                        << "Exception: Device name not found in config";
        QTest::newRow("API key of another kind") << R"({"lighthouse":{"hosts":["127.0.0.1"]},"tsrn_api_key":5})"
                                                 << "FormatException: tsrn_api_key must be a text, not number";
    }

    void failures()
    {
        QFETCH(QString, config);
        QFETCH(QString, failure);
        QCOMPARE(fetch(config, settings()).failure, failure);
    }

    void wrongPasswordIsTheClientsFailure()
    {
        m_responder->answerWith("[]");
        const Fetch result = fetch(document(QStringLiteral("not-the-key")), settings());
        // The server refuses the connection, so only the line logged before connecting appears.
        QCOMPARE(result.failure, QStringLiteral("Exception: Authorization Violation"));
        QCOMPARE(result.log.size(), 1); // only the "Connecting" line
    }

    void refusedConnection()
    {
        // Binding to port 0 takes a free port, and closing the listener right away leaves a port
        // on which nothing accepts connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        NatsFetchSettings refused = settings();
        refused.port = closed.serverPort();
        closed.close();
        const Fetch result = fetch(document(), refused);
        QCOMPARE(result.failure, QStringLiteral("Exception: No server available for connection"));
    }

    void silentResponderTimesOutWithinItsReplyLimit()
    {
        // Follows a failed connection on purpose: the worker thread that saw
        // it must not report that old failure for this one.
        m_responder->staySilent();
        // The reply limit is cut to 300 ms while the whole-fetch limit stays at 6 s, so the reply
        // timeout is the one that fires.
        NatsFetchSettings quick = settings();
        quick.replyLimit = 300ms;
        const Fetch result = fetch(document(), quick);
        QCOMPARE(result.failure, QStringLiteral("Exception: Timeout"));
        QCOMPARE(result.log.size(), 2); // connected and requested, nothing received
    }

    void nobodyListeningIsReportedAtOnce()
    {
        // With header support on, the server tells the client right away that
        // no one serves the subject, instead of letting the request time out.
        m_responder.reset();
        // The whole-fetch limit (2 s) is shorter than the reply limit (5 s). A request left to
        // time out would therefore end with the whole-fetch message, and getting the no-responders
        // message proves the answer came at once.
        NatsFetchSettings patient = settings();
        patient.replyLimit = 5000ms;
        patient.wholeFetchLimit = 2000ms;
        const Fetch result = fetch(document(), patient);
        // The responder is restored before the comparison, because a failed QCOMPARE returns from
        // the function and would leave later tests without one.
        m_responder = std::make_unique<test::NatsResponder>(m_server->port(), TessarineService::devicesSubject);
        QVERIFY(m_responder->isReady());
        QCOMPARE(result.failure, QStringLiteral("Exception: No responders available for request"));
    }

    void wholeFetchLimitAfterConnecting()
    {
        m_responder->staySilent();
        NatsFetchSettings quick = settings();
        quick.replyLimit = 2500ms;
        quick.wholeFetchLimit = 1000ms; // long enough to connect, short of the reply limit
        const Fetch result = fetch(document(), quick);
        // The 1000 ms limit appears in the message as "1s".
        QCOMPARE(result.failure,
                 QStringLiteral("Exception: Connected to 127.0.0.1 but got no reply to the device list "
                                "request within 1s."));
        // The abandoned request ends by its own limit and says nothing more.
        QTest::qWait(2000);
        QCOMPARE(result.log.size(), 2);
    }

    void wholeFetchLimitBeforeConnecting()
    {
        // Accepts TCP connections but never greets them, like a lighthouse
        // whose NATS service hangs.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        NatsFetchSettings quick = settings();
        quick.port = mute.serverPort();
        quick.connectLimit = 800ms;
        quick.wholeFetchLimit = 300ms;
        const Fetch result = fetch(document(), quick);
        // The 300 ms limit appears in the message as "0.3s".
        QCOMPARE(result.failure,
                 QStringLiteral("Exception: Could not connect to the tessarine NATS service at 127.0.0.1 "
                                "within 0.3s. Make sure the VPN is connected."));
        // The wait outlasts the 800 ms connect limit, so the abandoned connect attempt ends before
        // the mute server is destroyed.
        QTest::qWait(800);
    }
};

QTEST_MAIN(NatsFetchTest)
#include "tst_nats_fetch.moc"
