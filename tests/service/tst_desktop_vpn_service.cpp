#include "core/errors.h"
#include "service_fixture.h"

#include "services/desktop_vpn_service.h"
#include "services/service_request_error.h"
#include "services/tunnel_table.h"
#include "services/vpn_service_factory.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

// The operations of the service client against a scripted loopback service.
// The status poll runs after initialize(), here against a service that is
// running and current, so no installation happens.
class DesktopVpnServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptableService>();
        QVERIFY(m_service->start());
        m_standIns = std::make_unique<StandIns>();
        // The options are built from the already started server, so the server must start first.
        // The secret given here is the one requests must carry once initialize() has run.
        m_client = std::make_unique<DesktopVpnService>(m_standIns->options(*m_service, QStringLiteral("the-secret")));
    }

    void cleanup()
    {
        m_client.reset();
        m_service.reset();
        m_standIns.reset();
    }

    void connectSendsTheConfiguration()
    {
        m_service->setReply(QStringLiteral("/start"), ScriptedReply::json(200, message("started")));
        awaitTask(m_client->connect(QStringLiteral(R"({"pki":{}})")));

        const RecordedRequest request = m_service->requestsTo(QStringLiteral("/start")).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The configuration travels as a JSON string inside the body, not as a nested object. The
        // raw text {"pki":{}} must appear verbatim as the value of "config".
        QVERIFY(request.jsonBody() == (Json{{"config", R"({"pki":{}})"}}));
    }

    void connectPassesTheServicesReasonOn()
    {
        // A 400 with a message object must surface as REQUEST_FAILED carrying the service's own
        // words, not a generic text.
        m_service->setReply(QStringLiteral("/start"), ScriptedReply::json(400, message("bad config")));
        try {
            awaitTask(m_client->connect(QStringLiteral("{}")));
            QFAIL("connect succeeded");
        } catch (const ServiceRequestError& error) {
            QCOMPARE(error.code(), QStringLiteral("REQUEST_FAILED"));
            QCOMPARE(error.message(), QStringLiteral("bad config"));
        }
    }

    void disconnectNeverFails_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("refused");
        QTest::newRow("stopped") << ScriptedReply::json(200, message("stopped")) << false;
        QTest::newRow("service error") << ScriptedReply::json(500, message("busy")) << false;
        // This row's scripted drop is never reached, because the test stops the server first. The
        // request is refused at the port instead.
        QTest::newRow("service down") << ScriptedReply::drop() << true;
    }

    void disconnectNeverFails()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, refused);
        m_service->setReply(QStringLiteral("/stop"), reply);
        if (refused) {
            m_service->stop();
        }
        // No assertion follows: returning without an exception is the whole check, for success, a
        // 500 and a dead service alike.
        awaitTask(m_client->disconnect());
    }

    void disconnectWaitsOnlyAfterAStop()
    {
        // A wait after a failed stop would never end within the test's time.
        auto options = m_standIns->options(*m_service, QString());
        // A day-long delay means the test can only finish if disconnect() skips the delay once the
        // stop request has failed.
        options.timings.afterStopDelay = 24h;
        m_service->stop();
        // A separate client is built on the stack because m_client already holds the default
        // timings.
        DesktopVpnService client(options);
        awaitTask(client.disconnect());
    }

    void getStatusGivesTheWord()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("Connected")));
        QCOMPARE(awaitTask(m_client->getStatus()), QStringLiteral("Connected"));

        // A non-string message is a format fault, not an empty status. A 500 below is a request
        // error, so getStatus() passes both failures on.
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, {{"message", 3}}));
        QVERIFY_THROWS_EXCEPTION(FormatException, awaitTask(m_client->getStatus()));

        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(500, message("internal")));
        QVERIFY_THROWS_EXCEPTION(ServiceRequestError, awaitTask(m_client->getStatus()));
    }

    void getLogsGivesTheData_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("logs");
        QTest::newRow("text") << ScriptedReply::json(200, {{"data", "line 1\nline 2"}})
                              << QStringLiteral("line 1\nline 2");
        // Missing or null "data" both give an empty string rather than an error.
        QTest::newRow("absent") << ScriptedReply::json(200, message("ok")) << QString();
        QTest::newRow("null") << ScriptedReply::json(200, {{"data", nullptr}}) << QString();
    }

    void getLogsGivesTheData()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, logs);
        m_service->setReply(QStringLiteral("/logs"), reply);
        QCOMPARE(awaitTask(m_client->getLogs()), logs);
    }

    void getLogsPassesFailuresOn()
    {
        m_service->setReply(QStringLiteral("/logs"), ScriptedReply::json(500, message("no log")));
        // Unlike getTunnelStatus(), log reading does not swallow a failed request.
        QVERIFY_THROWS_EXCEPTION(ServiceRequestError, awaitTask(m_client->getLogs()));
    }

    void getTunnelStatusNeverFails_data()
    {
        const QString table = QStringLiteral(R"({"tunnels":[{"vpnIp":"10.0.0.1","direct":true}]})");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("tunnels");
        QTest::newRow("table") << ScriptedReply::json(200, {{"data", table.toStdString()}}) << table;
        // An empty string, an object in place of text, a missing field, a 500 and a dead server
        // all collapse to emptyTunnelTableText(). Only a non-empty string is passed through
        // unchanged.
        QTest::newRow("empty text") << ScriptedReply::json(200, {{"data", ""}}) << emptyTunnelTableText();
        QTest::newRow("object instead of text")
            << ScriptedReply::json(200, {{"data", {{"tunnels", Json::array()}}}}) << emptyTunnelTableText();
        QTest::newRow("absent") << ScriptedReply::json(200, message("ok")) << emptyTunnelTableText();
        QTest::newRow("service error") << ScriptedReply::json(500, message("x")) << emptyTunnelTableText();
        QTest::newRow("service down") << ScriptedReply::drop() << emptyTunnelTableText();
    }

    void getTunnelStatusNeverFails()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, tunnels);
        m_service->setReply(QStringLiteral("/tunnels"), reply);
        QCOMPARE(awaitTask(m_client->getTunnelStatus()), tunnels);
    }

    void setAutoConnectSendsTheValueAsText_data()
    {
        QTest::addColumn<bool>("enabled");
        // The column type needs the std::string metatype declared at the foot of the file.
        QTest::addColumn<std::string>("value");
        QTest::newRow("on") << true << std::string("true");
        QTest::newRow("off") << false << std::string("false");
    }

    void setAutoConnectSendsTheValueAsText()
    {
        QFETCH(bool, enabled);
        QFETCH(std::string, value);
        m_service->setReply(QStringLiteral("/config"), ScriptedReply::json(200, message("ok")));
        awaitTask(m_client->setAutoConnect(enabled));
        const RecordedRequest request = m_service->requestsTo(QStringLiteral("/config")).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The boolean goes out as the text "true" or "false", never as a JSON boolean.
        QVERIFY(request.jsonBody() == (Json{{"setting", "auto-connect"}, {"value", value}}));
    }

    void getAutoConnectReadsTheMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("true") << QStringLiteral("auto-connect=true") << true;
        QTest::newRow("capitals") << QStringLiteral("auto-connect=TRUE") << true;
        QTest::newRow("false") << QStringLiteral("auto-connect=false") << false;
        // Only the text after the first '=' is taken as the value, so "true=yes" is compared whole
        // and does not count as true. "TRUE" above shows that comparison ignores case.
        QTest::newRow("text after the first equals sign") << QStringLiteral("auto-connect=true=yes") << false;
        // A bare "true" without the "auto-connect=" part reads as false, not as true.
        QTest::newRow("no setting in the message") << QStringLiteral("true") << false;
    }

    void getAutoConnectReadsTheMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        // Replies are keyed by the full target, query included.
        m_service->setReply(QStringLiteral("/config?setting=auto-connect"),
                            ScriptedReply::json(200, {{"message", text.toStdString()}}));
        QCOMPARE(awaitTask(m_client->getAutoConnect()), enabled);
    }

    void getAutoConnectPassesFailuresOn()
    {
        const QString target = QStringLiteral("/config?setting=auto-connect");
        m_service->setReply(target, ScriptedReply::json(200, {{"message", true}}));
        // A boolean message is a format fault here as well. A 401 below surfaces as a request
        // error.
        QVERIFY_THROWS_EXCEPTION(FormatException, awaitTask(m_client->getAutoConnect()));
        m_service->setReply(target, ScriptedReply::json(401, message("unauthorized")));
        QVERIFY_THROWS_EXCEPTION(ServiceRequestError, awaitTask(m_client->getAutoConnect()));
    }

    void requestsCarryTheSecretOnlyOnceInitialized()
    {
        m_service->setReply(QStringLiteral("/logs"), ScriptedReply::json(200, {{"data", ""}}));
        awaitTask(m_client->getLogs());
        // Before initialize() the header value is empty, whether it is absent or blank.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/logs")).value(0).header("x-secret"), QByteArray());

        startCurrentService();
        awaitTask(m_client->getLogs());
        // value(1) is the second /logs request, the one sent after initialize().
        QCOMPARE(m_service->requestsTo(QStringLiteral("/logs")).value(1).header("x-secret"), QByteArray("the-secret"));
    }

    void thePollPublishesOnlyChanges()
    {
        // The first reply answers the start-up probe.
        m_service->setReplies(QStringLiteral("/status"),
                              {ScriptedReply::json(200, message("disconnected")),
                               ScriptedReply::json(200, message("connected")),
                               ScriptedReply::json(200, message("connected")),
                               ScriptedReply::json(200, message("Connected")),
                               ScriptedReply::json(200, message("connected"))});
        // The spy is attached before initialize() so the first tick's publication is not missed.
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        startCurrentService();

        QTRY_COMPARE(published.size(), 3);
        // ticks holds the status requests seen so far. Waiting for three more gives any wrongly
        // repeated publication time to show before the exact list is compared.
        const qsizetype ticks = m_service->requestCount(QStringLiteral("/status"));
        QTRY_VERIFY(m_service->requestCount(QStringLiteral("/status")) >= ticks + 3);
        // Readings connected, connected, Connected, connected publish connected, Connected,
        // connected. The repeated reading is suppressed, and the comparison is case-sensitive, so
        // "Connected" counts as a change.
        QCOMPARE(publishedWords(published),
                 (QStringList{QStringLiteral("connected"), QStringLiteral("Connected"), QStringLiteral("connected")}));
    }

    void aFailingServiceIsReportedOnceAsDisconnected()
    {
        m_service->setReplies(QStringLiteral("/status"),
                              {ScriptedReply::json(200, message("ok")),
                               ScriptedReply::json(200, message("connected")),
                               ScriptedReply::drop()});
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        startCurrentService();

        QTRY_COMPARE(published.size(), 2);
        const qsizetype ticks = m_service->requestCount(QStringLiteral("/status"));
        QTRY_VERIFY(m_service->requestCount(QStringLiteral("/status")) >= ticks + 3);
        // The drop becomes a published "disconnected" once. The three further ticks awaited above
        // add nothing, so a failure equal to the last word is not published again.
        QCOMPARE(publishedWords(published), (QStringList{QStringLiteral("connected"), QStringLiteral("disconnected")}));
    }

    void eachTickComparesWhenItsReplyArrives()
    {
        // The first tick's reply comes after later ticks' replies.
        m_service->setReplies(QStringLiteral("/status"),
                              {ScriptedReply::json(200, message("ok")),
                               ScriptedReply::json(200, message("late")).after(400ms),
                               ScriptedReply::json(200, message("prompt"))});
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        startCurrentService();

        QTRY_COMPARE(published.size(), 3);
        // The second tick's "prompt" arrives first and is published. The first tick's "late" then
        // lands 400 ms later and differs, so it is published too. A later tick's "prompt" differs
        // again. Each reply is compared on arrival against the last published word, not in send
        // order.
        QCOMPARE(publishedWords(published),
                 (QStringList{QStringLiteral("prompt"), QStringLiteral("late"), QStringLiteral("prompt")}));
    }

    // A reading taken before a start or stop was sent says nothing about the
    // tunnel after it.
    void aStatusReadBeforeAStartOrStopIsDropped_data()
    {
        QTest::addColumn<bool>("starting");
        QTest::newRow("start") << true;
        QTest::newRow("stop") << false;
    }

    void aStatusReadBeforeAStartOrStopIsDropped()
    {
        QFETCH(bool, starting);
        // The first reply answers the start-up probe; the third is read
        // before the start or stop and arrives after it.
        m_service->setReplies(QStringLiteral("/status"),
                              {ScriptedReply::json(200, message("ok")),
                               ScriptedReply::json(200, message("connected")),
                               ScriptedReply::json(200, message("stale")).after(300ms),
                               ScriptedReply::json(200, message("connected"))});
        // The fallback answers the /start or /stop request that connect() or disconnect() sends.
        m_service->setFallbackReply(ScriptedReply::json(200, message("done")));
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        startCurrentService();
        // Waiting for the third status request makes sure the delayed "stale" reading is already
        // in flight when the start or stop goes out.
        QTRY_VERIFY(m_service->requestCount(QStringLiteral("/status")) >= 3);

        awaitTask(starting ? m_client->connect(QStringLiteral("{}")) : m_client->disconnect());
        // 500 ms outlasts the 300 ms delay, so the stale reply has arrived by the time the list is
        // checked. The later "connected" matches the last word and is not published either.
        QTest::qWait(500);
        QCOMPARE(publishedWords(published), QStringList{QStringLiteral("connected")});
    }

    void statusIsDeliveredAfterTheEmittingCodeReturns()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("connected")));
        startCurrentService();
        // The tick logs its change after publishing it; a listener called
        // from the event loop finds that line already written.
        ConsoleCapture console;
        bool tickHadFinished = false;
        // Connected before the spy, with this test as context. The flag records whether the log
        // line already existed at the moment the signal was delivered.
        QObject::connect(m_client.get(), &VpnService::statusChanged, this, [&] {
            tickHadFinished = console.peek().contains(QLatin1String("Status changed: connected"));
        });
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        QTRY_COMPARE(published.size(), 1);
        console.text();
        QVERIFY(tickHadFinished);
    }

    void initializeTwiceLeavesOnePoll()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("connected")));
        startCurrentService();
        startCurrentService();
        // Only the client's QTimer children that are running are counted. A second initialize()
        // must not leave a second poll timer active.
        QCOMPARE(activeTimers(), 1);
    }

    void disposeEndsThePollAndTheStream()
    {
        const QString sending = QStringLiteral("Sending GET request to /status");
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("connected")));
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);
        ConsoleCapture console;
        startCurrentService();
        QTRY_COMPARE(published.size(), 1);

        m_client->dispose();
        QCOMPARE(activeTimers(), 0);
        const QString events = QStringLiteral("Sending GET request to /events");
        // sent and eventsSent record how many status and event requests the client logged before
        // dispose(). Neither count may grow afterwards.
        const qsizetype sent = console.peek().count(sending);
        const qsizetype eventsSent = console.peek().count(events);
        // Changing the word means any answer published after dispose() would show up as a second
        // signal.
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));
        // Ticks overlap, so those sent before dispose may still arrive and be
        // answered; no tick or event request may start after it, and no
        // answer be published.
        QTest::qWait(200);
        // Requests logged before dispose() may still reach the server, so the server's count is
        // awaited until it equals sent rather than compared at once.
        QTRY_COMPARE(m_service->requestCount(QStringLiteral("/status")), sent);
        const QString afterDispose = console.text();
        QCOMPARE(afterDispose.count(sending), sent);
        QCOMPARE(afterDispose.count(events), eventsSent);
        QCOMPARE(published.size(), 1);
    }

    void theFactoryHandsOutOneSharedClient()
    {
        VpnService* service = VpnServiceFactory::createService();
        QVERIFY(qobject_cast<DesktopVpnService*>(service));
        QCOMPARE(VpnServiceFactory::createService(), service);
        // Repeated calls return the same instance, parented to the application object rather than
        // to the caller.
        QCOMPARE(service->parent(), QCoreApplication::instance());
    }

private:
    // A running service as new as the shipped binary: initialize() installs nothing.
    void startCurrentService()
    {
        m_service->setReply(QStringLiteral("/version"), ScriptedReply::json(200, message("12")));
        m_standIns->set("STANDIN_VERSION_OUTPUT", "12\n");
        awaitTask(m_client->initialize());
        // No elevator run means initialize() neither installed nor upgraded anything.
        QVERIFY(m_standIns->elevatorRuns().isEmpty());
    }

    int activeTimers() const
    {
        int active = 0;
        for (const QTimer* timer : m_client->findChildren<QTimer*>()) {
            active += timer->isActive() ? 1 : 0;
        }
        return active;
    }

    static QStringList publishedWords(const QSignalSpy& spy)
    {
        QStringList words;
        for (const QList<QVariant>& arguments : spy) {
            // Each statusChanged emission carries the status word as its first argument.
            words.append(arguments.at(0).toString());
        }
        return words;
    }

    std::unique_ptr<ScriptableService> m_service;
    std::unique_ptr<StandIns> m_standIns;
    std::unique_ptr<DesktopVpnService> m_client;
};

// These declarations let QFETCH carry ScriptedReply and std::string through the data tables.
Q_DECLARE_METATYPE(halvex::test::ScriptedReply)
Q_DECLARE_METATYPE(std::string)

QTEST_GUILESS_MAIN(DesktopVpnServiceTest)
#include "tst_desktop_vpn_service.moc"
