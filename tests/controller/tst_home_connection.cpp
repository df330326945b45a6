// Connect, disconnect and the handshake detection against the scriptable service.
#include "home_fixture.h"
#include "support/udp_responder.h"

#include <QSignalSpy>

using namespace halvex;
using namespace halvex::test;

// Each test builds its own HomeFixture, meaning a page plus the scriptable service. The fixture is
// destroyed after every test function.
class TestHomeConnection final : public QObject
{
    Q_OBJECT

private:
    // Set by readyPage or directly by the tests that need special timings or replies; it owns the
    // page that readyPage's reference points into.
    std::unique_ptr<HomeFixture> f;

    // Stores the configuration before the page is made, so the page finds it when it starts. The
    // run stops with qFatal if start-up never ends, because nothing later can work without a ready
    // page. The returned reference is valid until f is reset.
    VpnHomePageState& readyPage(bool withConfiguration = true)
    {
        f = std::make_unique<HomeFixture>();
        if (withConfiguration) {
            HomeFixture::storeConfiguration();
        }
        f->makePage();
        if (!f->startReady()) {
            qFatal("start-up did not end");
        }
        return *f->page;
    }

private slots:
    // Runs after each test function and each data row, destroying the page, the client and the
    // service before the next one.
    void cleanup() { f.reset(); }

    void connectWaitsForTheHandshake()
    {
        VpnHomePageState& page = readyPage();
        // The handshake is a minute old, from an earlier tunnel.
        f->setServiceLog({handshakeLine(QDateTime::currentDateTime().addSecs(-60))});
        test::awaitTask(page._getLogs());
        // The service reports the tunnel down: an old handshake is no tunnel.
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);

        // The disconnect and clearRequests make the later request counts cover only this connect.
        test::awaitTask(page._disconnect());
        f->service.clearRequests();
        test::awaitTask(page._connect());
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
        QVERIFY(page.connectingLogPollActive());
        QCOMPARE(page.attemptLogMark(), 1); // the old handshake is before the mark

        const QList<RecordedRequest> starts = f->service.requestsTo(u"/start"_qs);
        QCOMPARE(starts.size(), 1);
        // The configuration travels as a JSON string inside the request body's "config" field,
        // hence the second parse.
        const Json sent = Json::parse(starts[0].jsonBody().at("config").get<std::string>());
        QVERIFY(sent.contains("static_host_map"));

        // A "connected" report before any handshake keeps "Connecting".
        page._applyStatus(u"connected"_qs);
        QCOMPARE(page.statusWord(), u"Connecting"_qs);

        // Only a handshake newer than the mark ends the wait. Once it is read, the connecting log
        // poll stops.
        f->appendServiceLog(handshakeLine());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        QVERIFY(!page.connectingLogPollActive());
        const QStringList messages = f->appMessages();
        // Searching from the start message's index keeps messages from earlier in the run from
        // matching the later checks.
        const qsizetype start = messages.indexOf(u"Starting VPN connection..."_qs);
        QVERIFY(start >= 0);
        QVERIFY(messages.indexOf(u"Loaded latest configuration from storage"_qs, start) > start);
        QVERIFY(messages.indexOf(u"VPN connection initiated, waiting for handshake..."_qs, start) > start);
    }

    void errorLinesWhileConnecting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        const QDateTime now = QDateTime::currentDateTime();
        QTest::newRow("error") << serviceLine(now, u"error"_qs, u"no route to lighthouse"_qs) << u"Error"_qs;
        QTest::newRow("outgoing packet") << serviceLine(now, u"error"_qs, u"Failed to write outgoing packet"_qs)
                                         << u"Connecting"_qs;
        QTest::newRow("handshake send") << serviceLine(now, u"error"_qs, u"Failed to send handshake message"_qs)
                                        << u"Connecting"_qs;
        // An untimed line with an uppercase level, which the rules do not treat as an error.
        QTest::newRow("capital LEVEL") << u"LEVEL=ERROR msg=bad"_qs << u"Connecting"_qs;
    }

    void errorLinesWhileConnecting()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        VpnHomePageState& page = readyPage();
        test::awaitTask(page._connect());
        // Let the service's "connected" report arrive first, as it does
        // before a real tunnel logs anything.
        QTest::qWait(200);
        f->appendServiceLog(line);
        // Error is awaited until it shows. For the ignored lines, the test first waits until the
        // line has been read, then a little longer, so a wrong status change has time to appear
        // before the check.
        if (status == u"Error") {
            QTRY_COMPARE(page.statusWord(), status);
        } else {
            QTRY_COMPARE(page.serviceLogLines().size(), 1);
            QTest::qWait(60);
            QCOMPARE(page.statusWord(), status);
        }
    }

    // The service's report that its tunnel runs may come only after the
    // tunnel's error was read: the error stands.
    void anErrorStandsWhenTheServiceThenReportsItsTunnel()
    {
        VpnHomePageState& page = readyPage();
        // Once /start arrives, the status reply turns "connected" but is delayed 500 ms, so it
        // lands after the error line has been read.
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/start") {
                f->service.setReply(u"/status"_qs, ScriptedReply::json(200, messageBody(u"connected"_qs)).after(500ms));
            }
        });
        // Spies on the client, so the test knows when the late report actually arrived.
        QSignalSpy reported(f->client.get(), &VpnService::statusChanged);
        test::awaitTask(page._connect());
        f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"error"_qs, u"boom"_qs));
        QTRY_COMPARE(page.statusWord(), u"Error"_qs);

        // Only after the late "connected" has been seen does the check that Error still stands
        // mean anything.
        QTRY_VERIFY(!reported.isEmpty() && reported.last().value(0).toString() == u"connected"_qs);
        QCOMPARE(page.statusWord(), u"Error"_qs);
    }

    void connectFromErrorStopsFirst()
    {
        VpnHomePageState& page = readyPage();
        test::awaitTask(page._connect());
        f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"error"_qs, u"boom"_qs));
        QTRY_COMPARE(page.statusWord(), u"Error"_qs);

        f->service.clearRequests();
        test::awaitTask(page._connect());
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
        const QList<RecordedRequest> requests = f->service.requests();
        qsizetype stop = -1;
        qsizetype start = -1;
        // Records the first /stop and the last /start, so the stop must come before the start that
        // counts.
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (requests[i].target == u"/stop" && stop < 0) {
                stop = i;
            }
            if (requests[i].target == u"/start") {
                start = i;
            }
        }
        QVERIFY(stop >= 0);
        QVERIFY(start > stop);
        QVERIFY(f->appLogHas(u"Connecting from error state - stopping service first..."_qs));
        // The old error line is before the new mark.
        QTest::qWait(60);
        // After the short wait the status is still Connecting, so the earlier error line was not
        // read again.
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
    }

    void connectFailures_data()
    {
        QTest::addColumn<bool>("removeConfiguration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("configuration removed") << true << u"Failed to load configuration from storage"_qs;
        QTest::newRow("service refuses") << false << u"bad config"_qs;
    }

    // Both failure paths must end in Error with connecting cleared, one "Connection failed" app
    // log line naming the cause, and one snack bar.
    void connectFailures()
    {
        QFETCH(bool, removeConfiguration);
        QFETCH(QString, expected);
        VpnHomePageState& page = readyPage();
        if (removeConfiguration) {
            // Removes the stored configuration behind the page's back. The page still thinks it
            // has one, so the failure comes from the load at connect time, not from the
            // no-configuration check tested below.
            ConfigService::clearConfig();
        } else {
            f->service.setReply(u"/start"_qs, ScriptedReply::json(400, messageBody(u"bad config"_qs)));
        }
        test::awaitTask(page._connect());
        QCOMPARE(page.statusWord(), u"Error"_qs);
        QVERIFY(!page.connecting());
        const QStringList failures = page.appLogLines().filter(u"] Connection failed: "_qs);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(expected), qPrintable(failures[0]));
        QTRY_COMPARE(f->snackBars.size(), 1);
        QVERIFY(f->snackBars[0].startsWith(u"Connection failed: "));
    }

    void connectWithoutConfiguration()
    {
        VpnHomePageState& page = readyPage(false);
        test::awaitTask(page._connect());
        // With no configuration, the connect stops before any request and leaves the status alone.
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);
        QCOMPARE(f->service.requestCount(u"/start"_qs), 0);
        QTRY_COMPARE(f->snackBars, QStringList{u"Please scan a config first"_qs});
    }

    void disconnectPausesAutoConnect()
    {
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        // Scripted so that the page comes up connected with auto-connect on.
        f->scriptHealthyService(u"connected"_qs, true);
        f->setServiceLog({handshakeLine()});
        VpnHomePageState& page = f->makePage();
        QVERIFY(f->startReady());
        QTRY_VERIFY(page.connected());
        QVERIFY(page.autoConnect());

        f->service.clearRequests();
        // The disconnect switches auto-connect off at the service but keeps the stored intent true
        // and marks a re-enable as pending.
        test::awaitTask(page._disconnect());
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);
        QVERIFY(!page.autoConnect());
        QVERIFY(page.autoConnectReenablePending());
        QCOMPARE(ConfigService::loadAutoConnectIntent(), std::optional(true));
        QTRY_COMPARE(f->snackBars, QStringList{u"Disconnected successfully!"_qs});

        // The service's next report other than "connected" ends disconnecting.
        QTRY_VERIFY(!page.disconnecting());

        QTRY_VERIFY(page.autoConnect());
        QVERIFY(f->appLogHas(u"Auto-connect re-enabled"_qs));
        // There are exactly two /config requests, in order: the pause ("false") and then the
        // re-enable ("true").
        const QList<RecordedRequest> sets = f->service.requestsTo(u"/config"_qs);
        QCOMPARE(sets.size(), 2);
        QVERIFY(sets[0].jsonBody().at("value") == "false");
        QVERIFY(sets[1].jsonBody().at("value") == "true");
        QVERIFY(sets.size() == 2 && f->service.requestCount(u"/stop"_qs) == 1);
    }

    void noReenableOnceTheConfigurationIsCleared()
    {
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        f->scriptHealthyService(u"disconnected"_qs, true);
        VpnHomePageState& page = f->makePage();
        QVERIFY(f->startReady());
        QVERIFY(page.autoConnect());
        // Clearing the configuration must drop the pending re-enable, so any /config request seen
        // afterwards may only set "false".
        test::awaitTask(page._clearConfig());
        QVERIFY(!page.hasConfiguration());
        QTRY_VERIFY(!page.autoConnectReenablePending());
        QTest::qWait(50);
        for (const RecordedRequest& request : f->service.requestsTo(u"/config"_qs)) {
            QVERIFY(request.jsonBody().at("value") == "false");
        }
    }

    void theUsersChoiceCancelsTheReenable_data()
    {
        QTest::addColumn<bool>("clearAndImportAgain");
        QTest::newRow("auto-connect switched off") << false;
        QTest::newRow("configuration cleared, then imported again") << true;
    }

    void theUsersChoiceCancelsTheReenable()
    {
        QFETCH(bool, clearAndImportAgain);
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        f->scriptHealthyService(u"connected"_qs, true);
        f->setServiceLog({handshakeLine()});
        VpnHomePageState& page = f->makePage();
        QVERIFY(f->startReady());
        QTRY_VERIFY(page.connected());
        test::awaitTask(page._disconnect());
        QVERIFY(page.autoConnectReenablePending());

        // Either path is a user choice made while the re-enable is pending, and each must cancel
        // it at once.
        if (clearAndImportAgain) {
            test::awaitTask(page._clearConfig());
            test::awaitTask(page._saveConfig(u"pki:\n  ca: CA\nstatic_host_map:\n  \"b.example.net\": []\n"_qs));
            QVERIFY(page.hasConfiguration());
        } else {
            test::awaitTask(page._toggleAutoConnect(false));
        }
        QVERIFY(!page.autoConnectReenablePending());
        f->service.clearRequests();
        // Waits three times the re-enable delay of the fast timings, long enough for a re-enable
        // that had not been cancelled to fire.
        QTest::qWait(3 * int(fastHomeTimings().autoConnectReenable.count()));
        QVERIFY(!page.autoConnect());
        QCOMPARE(f->service.requestCount(u"/config"_qs), 0);
    }

    // The re-enable's request is on its way, slow to be answered, when the
    // user switches auto-connect off.
    void aChoiceMadeWhileTheReenableIsOnItsWayStands()
    {
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        f->scriptHealthyService(u"connected"_qs, true);
        f->setServiceLog({handshakeLine()});
        VpnHomePageState& page = f->makePage();
        QVERIFY(f->startReady());
        QTRY_VERIFY(page.connected());
        test::awaitTask(page._disconnect());
        f->service.clearRequests();
        // The re-enable's /config reply is held for 500 ms.
        f->service.setReply(u"/config"_qs, ScriptedReply::json(200, messageBody(u"ok"_qs)).after(500ms));
        // Once that request arrives, later /config requests are answered at once, so the toggle's
        // own request is not delayed as well.
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/config") {
                f->service.setReply(u"/config"_qs, ScriptedReply::json(200, messageBody(u"ok"_qs)));
            }
        });
        // The re-enable request is now on its way but not yet answered.
        QTRY_COMPARE(f->service.requestCount(u"/config"_qs), 1);
        QVERIFY(page.autoConnectReenablePending());
        test::awaitTask(page._toggleAutoConnect(false));

        QTRY_VERIFY(!page.autoConnectReenablePending());
        QVERIFY(!page.autoConnect());
        const QList<RecordedRequest> sets = f->service.requestsTo(u"/config"_qs);
        // The last value sent is "false", so the user's choice outlasts the slow re-enable.
        QVERIFY(sets.last().jsonBody().at("value") == "false");
    }

    // A refresh asked before the connect and answered after it says nothing
    // about the new attempt: the error the tunnel then logs is still caught.
    void aRefreshAskedBeforeTheConnectDoesNotEndIt()
    {
        VpnHomePageState& page = readyPage();
        // A "disconnected" reply is held for 300 ms, so it is answered after the connect has
        // begun.
        f->service.setReply(u"/status"_qs, ScriptedReply::json(200, messageBody(u"disconnected"_qs)).after(300ms));
        // Started and not awaited, so the refresh is still running when the connect starts.
        QCoro::Task<void> refresh = page._pollStatusOnly();
        test::awaitTask(page._connect());
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
        // Waits past the held reply before the error line is written.
        QTest::qWait(500);

        // If the stale "disconnected" had been applied, connecting would be cleared (as in the
        // rules' "other word" row) and this error ignored (as in "error line while idle").
        f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"error"_qs, u"no lighthouse"_qs));
        QTRY_COMPARE(page.statusWord(), u"Error"_qs);
    }

    // The stop before a connect from "Error" makes the service log a line;
    // the old error line above it must not fail the new attempt.
    void aConnectFromErrorIsNotFailedByTheOldError()
    {
        VpnHomePageState& page = readyPage();
        test::awaitTask(page._connect());
        f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"error"_qs, u"no lighthouse"_qs));
        QTRY_COMPARE(page.statusWord(), u"Error"_qs);

        // The stop takes a while; the failing tunnel is reported running
        // until it is gone, so only the log tells what happens meanwhile.
        f->service.setReply(u"/stop"_qs, ScriptedReply::json(200, messageBody(u"stopped"_qs)).after(300ms));
        // While the stop is pending, the service reports "connected" and logs a new line. The
        // start then brings a handshake.
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/stop") {
                f->setServiceStatus(u"connected"_qs);
                f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"stopping"_qs));
            } else if (request.target == u"/start") {
                f->appendServiceLog(handshakeLine());
            }
        });
        // Keeps each distinct status word in the order seen. QList::value returns an empty string
        // on an empty list, so the first word is always added.
        QStringList words;
        connect(&page, &VpnHomePageState::stateChanged, this, [&words, &page] {
            if (words.value(words.size() - 1) != page.statusWord()) {
                words << page.statusWord();
            }
        });
        test::awaitTask(page._connect());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        // Error never appears again: the old error line lies before the new attempt's mark.
        QCOMPARE(words, (QStringList{u"Connecting"_qs, u"Connected"_qs}));
    }

    void theConnectingPollEndsAtTheConnectLimit()
    {
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        HomeTimings timings = fastHomeTimings();
        // Long enough that the connect itself ends well within it on a busy
        // machine.
        timings.connectingLogPollLimit = 3s;
        // The empty first argument leaves the page's other options at their defaults; only the
        // timings change.
        VpnHomePageState& page = f->makePage({}, timings);
        QVERIFY(f->startReady());
        // The service runs the tunnel from the start: a status poll sent
        // before "/start" and answered after it must not end the attempt
        // (anything but "connected" does) before the check below.
        f->setServiceStatus(u"connected"_qs);
        // Right after the connect the log poll runs; the status reply stays "connected"
        // throughout.
        test::awaitTask(page._connect());
        QVERIFY(page.connectingLogPollActive());
        // The poll must stop on its own once the 3 s limit passes; the long timeout only allows
        // for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(!page.connectingLogPollActive(), 20000);
        // Reaching the limit ends the polling, not the attempt.
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
        // Once stopped, it stays stopped for this attempt.
        page._applyStatus(u"connected"_qs);
        QVERIFY(!page.connectingLogPollActive());
    }

    void aFailingLogFetchIsLoggedOnce()
    {
        VpnHomePageState& page = readyPage();
        // Every log fetch now fails with status 500.
        f->service.setReply(u"/logs"_qs, ScriptedReply::json(500, messageBody(u"log unreadable"_qs)));
        test::awaitTask(page._connect());
        // At least five failing fetches while connecting, yet only one error line in the app log.
        QTRY_VERIFY(f->service.requestCount(u"/logs"_qs) >= 5);
        QCOMPARE(page.appLogLines().filter(u"Error getting logs: "_qs).size(), 1);

        // A fetch that works again ends the quiet; the next failure shows.
        f->setServiceLog({});
        // A working fetch resets the quiet state, so the failure two lines on is logged again, for
        // two in all.
        test::awaitTask(page._getLogs());
        f->service.setReply(u"/logs"_qs, ScriptedReply::json(500, messageBody(u"log unreadable"_qs)));
        test::awaitTask(page._getLogs());
        QCOMPARE(page.appLogLines().filter(u"Error getting logs: "_qs).size(), 2);
    }

    // The start of a connect still probing its lighthouse must not reach the
    // service after the stop of a disconnect pressed meanwhile.
    void aDisconnectCancelsAStartNotYetSent()
    {
        f = std::make_unique<HomeFixture>();
        UdpResponder lighthouse;
        // The lighthouse in static_host_map points at the UDP responder, so the connect probes it
        // before sending /start.
        ConfigService::saveConfig(u"pki:\n  ca: CA\nstatic_host_map:\n  \"10.0.0.1\": [\""_qs + lighthouse.endpoint() +
                                  u"\"]\n"_qs);
        VpnHomePageState& page = f->makePage();
        QVERIFY(f->startReady());
        f->service.clearRequests();

        // Held and not awaited, so the connect stays suspended in the probe while the disconnect
        // runs.
        QCoro::Task<void> connecting = page._connect();
        QCOMPARE(page.statusWord(), u"Connecting"_qs); // suspended in the probe
        test::awaitTask(page._disconnect());
        test::awaitTask(std::move(connecting));
        // The probe did go out, but only the disconnect's stop reached the service; the start was
        // dropped.
        QVERIFY(!lighthouse.received().isEmpty());
        QCOMPARE(f->service.requestCount(u"/stop"_qs), 1);
        QCOMPARE(f->service.requestCount(u"/start"_qs), 0);
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);
    }

    // A retry pressed while the first start-up still installs the service
    // joins it instead of installing a second time.
    void overlappingStartUpsInstallOnce()
    {
        f = std::make_unique<HomeFixture>();
        // Status requests get no answer, so the first start-up cannot finish yet.
        f->service.setReply(u"/status"_qs, ScriptedReply::drop());
        // Counts the helper runs whose first argument is "install".
        const auto installs = [this] {
            int count = 0;
            for (const QStringList& run : f->standIns.binaryRuns()) {
                count += run.value(0) == u"install" ? 1 : 0;
            }
            return count;
        };
        VpnHomePageState& page = f->makePage();
        page.start();
        // The retry starts while the first start-up is still running.
        QCoro::Task<void> retry = page._retryInitialization();
        QTRY_VERIFY(installs() > 0);
        // Answering the status lets both the start-up and the retry finish.
        f->setServiceStatus(u"disconnected"_qs);
        test::awaitTask(std::move(retry));
        QTRY_VERIFY(page.initialized());
        QCOMPARE(installs(), 1);
    }

    void shrinkingLogFallsBackToItsStart()
    {
        VpnHomePageState& page = readyPage();
        QStringList lines;
        for (int i = 0; i < 5; ++i) {
            lines << serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"line "_qs + QString::number(i));
        }
        f->setServiceLog(lines);
        test::awaitTask(page._getLogs());
        test::awaitTask(page._connect());
        // The mark is the number of log lines already read: 5.
        QCOMPARE(page.attemptLogMark(), 5);

        // The service restarted: its log is shorter than the mark.
        f->setServiceLog({handshakeLine(QDateTime::currentDateTime().addSecs(-60)), handshakeLine()});
        // The new two-line log is shorter than the mark of 5, so it is read from its start. The
        // old handshake is rejected by its time, the fresh one connects, and the mark falls to 0.
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        QCOMPARE(page.attemptLogMark(), 0);
    }

    void sameLogCausesNoRedraw()
    {
        VpnHomePageState& page = readyPage();
        f->setServiceLog({serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"a"_qs)});
        test::awaitTask(page._getLogs());
        // f->changes counts page changes; an identical log reply must not add one.
        const int changes = f->changes;
        test::awaitTask(page._getLogs());
        QCOMPARE(f->changes, changes);

        // An empty reply keeps the lines.
        f->setServiceLog({});
        test::awaitTask(page._getLogs());
        QCOMPARE(page.serviceLogLines().size(), 1);
    }
};

QTEST_MAIN(TestHomeConnection)
#include "tst_home_connection.moc"
