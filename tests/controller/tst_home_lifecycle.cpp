// Start-up states, status reports, tabs and timers, the tray and the end.
#include "home_fixture.h"
#include "support/one_file_http_server.h"
#include "support/private_dbus_session.h"
#include "support/scripted_tray_icon.h"
#include "support/test_notification_server.h"

#include "platform/dbus_notifications.h"
#include "services/version_service.h"

using namespace halvex;
using namespace halvex::test;

class TestHomeLifecycle final : public QObject
{
    Q_OBJECT

private slots:
    // Start-up with a stored configuration: before startReady the page reports neither success nor
    // failure, and afterwards it shows what was stored, the default settings and the VPN tab's
    // refresh period.
    void startsReadyAndLoadsWhatIsStored()
    {
        HomeFixture f;
        // Stored before makePage so the configuration is already there when start-up reads it.
        HomeFixture::storeConfiguration(u"home.example.net"_qs);
        VpnHomePageState& page = f.makePage();
        // Both flags are unset until start-up has run, so a page that was never started reads as
        // neither ready nor failed.
        QVERIFY(!page.initialized());
        QVERIFY(!page.initializationError());
        QVERIFY(f.startReady());

        // Compared with what ConfigService loads rather than with a literal, so the check holds
        // whatever text storeConfiguration writes.
        QCOMPARE(page.configurationText(), ConfigService::loadSavedConfig());
        QCOMPARE(page.siteName(), u"home.example.net"_qs);
        QVERIFY(page.useRelays()); // no stored preference
        QVERIFY(!page.selectedExitNode());
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);
        // 10000 ms is the period on the tab the page opens on; tabsChooseTheRefreshPeriod shows
        // the same value for the configuration tab and 2000 ms for the logs tab.
        QCOMPARE(page.logRefreshPeriod(), std::optional(10000ms));
        QVERIFY(f.appLogHas(u"Loaded saved configuration"_qs));
        // Closing the window is intercepted; the later window tests show the close button
        // minimizing or hiding it instead.
        QVERIFY(f.window.isPreventClose());
    }

    // A start-up that fails, followed by a retry that succeeds, must leave exactly one status
    // subscription; a second one would apply each status change twice and fetch the log twice.
    void failedStartUpThenRetrySubscribesOnce()
    {
        HomeFixture f;
        // The /status request gets no reply, and with STANDIN_INSTALL_EXIT at 1 the install step
        // fails too, so start-up can only end in an initialization error.
        f.service.setReply(u"/status"_qs, ScriptedReply::drop());
        f.standIns.set("STANDIN_INSTALL_EXIT", "1");
        VpnHomePageState& page = f.makePage();
        page.start();
        // The longer timeout gives the unanswered request time to be given up on.
        QTRY_VERIFY_WITH_TIMEOUT(page.initializationError().has_value(), 10000);
        QVERIFY(!page.initialized());
        QVERIFY(!page.pairingRejected());
        // A failed start-up starts no log refresh timer.
        QVERIFY(!page.logRefreshPeriod());
        // The app log line ends with exactly the text the page reports as its error.
        QVERIFY(f.appLogHas(u"Failed to initialize VPN service: "_qs + *page.initializationError()));

        // The service is made healthy before the retry, and the request log is cleared so later
        // counts cover only what the retry sent.
        f.standIns.set("STANDIN_INSTALL_EXIT", "0");
        f.scriptHealthyService();
        f.service.clearRequests();
        // _retryInitialization is awaited; initialized() is still polled afterwards because the
        // page may become ready after the task returns.
        test::awaitTask(page._retryInitialization());
        QTRY_VERIFY(page.initialized());
        QVERIFY(!page.initializationError());

        // One subscription: a status change is applied once, which fetches
        // the log once. The fetch for the first status is still on its way
        // when the word shows; it must have arrived before counting again.
        QTRY_COMPARE(page.statusWord(), u"Disconnected"_qs);
        // Waits for the first status's log fetch; counting before it arrives would make the later
        // check pass or fail by chance.
        QTRY_COMPARE(f.service.requestCount(u"/logs"_qs), 1);
        f.service.clearRequests();
        f.setServiceStatus(u"stopped"_qs);
        QTRY_COMPARE(page.statusWord(), u"Stopped"_qs);
        // Gives a duplicate subscription 150 ms to send a second /logs request; the count must
        // still be 1 afterwards.
        QTest::qWait(150);
        QCOMPARE(f.service.requestCount(u"/logs"_qs), 1);
    }

    // A 401 answer to /status marks the pairing as rejected, start-up stops before anything else
    // is loaded, and _repairServicePairing recovers the page.
    void rejectedSecretOffersRepair()
    {
        HomeFixture f;
        HomeFixture::storeConfiguration();
        // The body carries UNAUTHORIZED; the 401 code and this message together are what the page
        // sees as a rejected pairing.
        f.service.setReply(u"/status"_qs, ScriptedReply::json(401, messageBody(u"UNAUTHORIZED"_qs)));
        VpnHomePageState& page = f.makePage();
        page.start();
        QTRY_VERIFY_WITH_TIMEOUT(page.pairingRejected(), 10000);
        QVERIFY(page.initializationError());
        QVERIFY(!page.initialized());
        // Nothing else is loaded while rejected.
        QVERIFY(!page.logRefreshPeriod());
        // A configuration was stored at the start of this case, yet none is loaded while the
        // pairing is rejected.
        QVERIFY(!page.hasConfiguration());

        f.scriptHealthyService();
        // The repair runs with a healthy service, so the page can finish start-up, load the stored
        // configuration and clear both failure flags.
        test::awaitTask(page._repairServicePairing());
        QTRY_VERIFY(page.initialized());
        QVERIFY(!page.pairingRejected());
        QVERIFY(!page.initializationError());
        QVERIFY(page.hasConfiguration());
        // The repair ran the elevator at least once.
        QVERIFY(!f.standIns.elevatorRuns().isEmpty());
    }

    // Start-up while the service already reports connected must announce the tunnel on every
    // outlet: the status word, one desktop notification, the tray tooltip and the tray menu.
    void startUpWithTheTunnelAlreadyUp()
    {
        // A private D-Bus session hosts the test notification server, so the shown notifications
        // can be counted without touching the desktop's own.
        PrivateDBusSession bus;
        TestNotificationServer server(bus.connect(u"server"_qs));
        DBusNotifications notifications(bus.connect(u"client"_qs));
        ScriptedTrayIcon icon;

        HomeFixture f;
        HomeFixture::storeConfiguration(u"home"_qs);
        f.scriptHealthyService(u"connected"_qs);
        // The handshake is an hour old; it still counts because no connection attempt has been
        // made in this session.
        f.setServiceLog({handshakeLine(QDateTime::currentDateTime().addSecs(-3600))});
        VpnHomePageState::Facilities facilities;
        facilities.trayIcon = &icon;
        facilities.notifications = &notifications;
        VpnHomePageState& page = f.makePage(facilities);
        QVERIFY(f.startReady());

        // No attempt yet: every handshake line counts, however old.
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        QVERIFY(page.connected());
        // Exactly one notification, even though the status may be read more than once during
        // start-up.
        QTRY_COMPARE(server.shown().size(), 1);
        QCOMPARE(server.shown()[0].summary, u"VPN Connected"_qs);
        QTRY_VERIFY(!icon.toolTips.isEmpty());
        QCOMPARE(icon.toolTips.last(), u"Halvex Cloud: Connected to home"_qs);
        // While connected, the fourth entry of the installed tray menu offers Disconnect.
        QCOMPARE(page.trayService()->installedMenu()[3].label, u"Disconnect"_qs);
    }

    // The service saying "connected" is not enough: without a handshake line in its log the page
    // shows Connecting, and appending one moves it on to Connected.
    void connectedReportWithoutHandshakeShowsConnecting()
    {
        HomeFixture f;
        f.scriptHealthyService(u"connected"_qs);
        f.setServiceLog({serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"starting"_qs)});
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        QTRY_COMPARE(page.statusWord(), u"Connecting"_qs);
        QVERIFY(page.connecting());
        QVERIFY(!page.connected());

        f.appendServiceLog(handshakeLine());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
    }

    // The log refresh period depends on the open tab and on the application state, and there is
    // none at all before start-up has finished.
    void tabsChooseTheRefreshPeriod()
    {
        HomeFixture f;
        // HomeTimings() gives the default periods, 10000 ms and 2000 ms, which the comparisons
        // below depend on.
        VpnHomePageState& page = f.makePage(VpnHomePageState::Facilities(), HomeTimings());
        page.setTabIndex(VpnHomePageState::logsTab);
        // Choosing the logs tab before start-up sets no period; the tab choice is switched back to
        // VPN before starting.
        QVERIFY(!page.logRefreshPeriod()); // not before start-up ends
        page.setTabIndex(VpnHomePageState::vpnTab);
        QVERIFY(f.startReady());

        QCOMPARE(page.logRefreshPeriod(), std::optional(10000ms));
        page.setTabIndex(VpnHomePageState::logsTab);
        QCOMPARE(page.currentTabIndex(), VpnHomePageState::logsTab);
        QCOMPARE(page.logRefreshPeriod(), std::optional(2000ms));
        page.setTabIndex(VpnHomePageState::configTab);
        QCOMPARE(page.logRefreshPeriod(), std::optional(10000ms));
        // Index 7 names no tab, so it is ignored and the configuration tab stays selected.
        page.setTabIndex(7);
        QCOMPARE(page.tabIndex(), VpnHomePageState::configTab);

        // Suspending removes the period; becoming active again restores the period of the tab
        // still open, here 10000 ms.
        page.onApplicationStateChanged(Qt::ApplicationSuspended);
        QVERIFY(!page.logRefreshPeriod());
        page.onApplicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(page.logRefreshPeriod(), std::optional(10000ms));
    }

    // The refresh timer's ticks fetch by tab: off the logs tab only /status is requested, on it
    // /logs is fetched, and repeated failures are logged at most once.
    void refreshTicksFetchByTab()
    {
        HomeFixture f;
        HomeTimings timings = fastHomeTimings();
        // 40 ms periods give several ticks inside QTRY's default wait.
        timings.statusRefresh = 40ms;
        timings.logsTabRefresh = 40ms;
        VpnHomePageState& page = f.makePage({}, timings);
        QVERIFY(f.startReady());

        // Off the Logs tab a tick asks for the status only; a status that
        // fails is ignored without a log line.
        f.service.setReply(u"/status"_qs, ScriptedReply::json(500, messageBody(u"busy"_qs)));
        f.service.clearRequests();
        // Taken after the failing reply is set, so any log line a failing status adds would raise
        // the count.
        const qsizetype logLines = page.appLogLines().size();
        // At least three failing status ticks, and the app log is still the same length
        // afterwards.
        QTRY_VERIFY(f.service.requestCount(u"/status"_qs) >= 3);
        QCOMPARE(page.appLogLines().size(), logLines);

        // On the Logs tab a tick fetches the log; a fetch that keeps failing
        // the same way is logged once.
        f.service.setReply(u"/logs"_qs, ScriptedReply::json(500, messageBody(u"no log"_qs)));
        f.service.clearRequests();
        page.setTabIndex(VpnHomePageState::logsTab);
        QTRY_VERIFY(f.service.requestCount(u"/logs"_qs) >= 3);
        // At least three failing fetches, yet exactly one "Error getting logs" line.
        QCOMPARE(page.appLogLines().filter(u"Error getting logs: "_qs).size(), 1);
    }

    // Marking a reconnect as needed does nothing while disconnected; while connected it raises the
    // banner and notifies once, and marking again sends no second notification.
    void reconnectBannerRule()
    {
        HomeFixture f;
        HomeFixture::storeConfiguration();
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());

        page._markReconnectNeeded();
        QVERIFY(!page.reconnectNeeded());

        f.scriptHealthyService(u"connected"_qs);
        f.setServiceLog({handshakeLine()});
        // Reads the new status now instead of waiting for the slow refresh tick.
        test::awaitTask(page._pollStatusOnly());
        QTRY_VERIFY(page.connected());
        // f.changes counts the page's change notifications, so the difference shows how many times
        // marking announced itself.
        const int before = f.changes;
        page._markReconnectNeeded();
        QVERIFY(page.reconnectNeeded());
        QVERIFY(page.showsReconnectBanner());
        QCOMPARE(f.changes, before + 1);
        page._markReconnectNeeded();
        QCOMPARE(f.changes, before + 1);
    }

    // A stored auto-connect intent of true overrides a service that reports false: the page sends
    // the service exactly one /config set and keeps the intent stored.
    void autoConnectIntentIsRestored()
    {
        HomeFixture f;
        ConfigService::saveAutoConnectIntent(true);
        f.setServiceAutoConnect(false);
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        QVERIFY(page.autoConnect());
        QVERIFY(f.appLogHas(u"Restored auto-connect setting after previous session"_qs));
        const QList<RecordedRequest> sets = f.service.requestsTo(u"/config"_qs);
        QCOMPARE(sets.size(), 1);
        // The value is sent as the string "true", not as a JSON boolean.
        QVERIFY((sets[0].jsonBody() == Json{{"setting", "auto-connect"}, {"value", "true"}}));
        QCOMPARE(ConfigService::loadAutoConnectIntent(), std::optional(true));
    }

    // When the auto-connect setting cannot be read, the switch shows off and the failure is
    // logged.
    void unreachableAutoConnectFallsBackToOff()
    {
        HomeFixture f;
        f.service.setReply(u"/config?setting=auto-connect"_qs, ScriptedReply::json(500, messageBody(u"x"_qs)));
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        QVERIFY(!page.autoConnect());
        QVERIFY(!page.appLogLines().filter(u"Error loading auto-connect setting: "_qs).isEmpty());
    }

    // A local HTTP server offers version 99.0.0 against a local version file holding 1.0.0, so the
    // page must announce the newer version in a snack bar and in its app log.
    void announcesANewVersion()
    {
        OneFileHttpServer website;
        website.setReply(200, "99.0.0\n");
        QTemporaryDir dir;
        QFile asset(dir.filePath(u"version.txt"_qs));
        QVERIFY(asset.open(QIODevice::WriteOnly));
        asset.write("1.0.0");
        asset.close();
        // VersionService settings are static, so they are pointed at the local server and file
        // here and put back to the defaults at the end of the case.
        VersionService::setSettings({website.baseUrl(), asset.fileName(), 2s});

        HomeFixture f;
        VpnHomePageState::Facilities facilities;
        facilities.vpnService = f.client.get();
        VpnHomePageState::Options options;
        options.timings = fastHomeTimings();
        // Built directly with the fixture's client instead of through makePage, so the snack bar
        // signal can be connected before start() runs.
        VpnHomePageState page(facilities, options);
        QStringList told;
        // The page is the context object, so the connection goes away with the page.
        connect(&page, &VpnHomePageState::snackBarRequested, &page, [&told](const QString& text) { told << text; });
        page.start();
        QTRY_COMPARE(told, QStringList{u"New version available: 99.0.0. Please visit the website to download."_qs});
        // The filter starts with "] ", so it matches only a line where the message follows a
        // closing bracket.
        QVERIFY(!page.appLogLines().filter(u"] New version available: 99.0.0"_qs).isEmpty());
        VersionService::setSettings(VersionService::defaultSettings());
    }

    // Hidden, the window comes back only through the tray icon: without one
    // (no panel yet) the close button minimizes it, and once the icon shows
    // the close button hides it again.
    void theWindowStaysInReachUntilTheTrayIconShows()
    {
        PrivateDBusSession bus;
        DBusNotifications notifications(bus.connect(u"client"_qs));
        ScriptedTrayIcon icon;
        // The tray icon starts out unavailable, as if no panel had appeared yet.
        icon.available = false;
        HomeFixture f;
        VpnHomePageState::Facilities facilities;
        facilities.trayIcon = &icon;
        facilities.notifications = &notifications;
        f.makePage(facilities);
        QVERIFY(f.startReady());
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window.widget()));

        // Closing without a tray icon minimizes, and the window stays visible so it can still be
        // brought back.
        f.window.widget().close(); // the close button
        QTRY_VERIFY(f.window.isMinimized());
        QVERIFY(f.window.isVisible());
        // Minimizing by hand must not hide the window either.
        f.window.minimize();
        QTest::qWait(50);
        QVERIFY(f.window.isVisible());

        icon.setAvailable(true);
        // A non-empty menu list shows the page has installed its tray menu after the icon became
        // available.
        QTRY_VERIFY(!icon.menus.isEmpty());
        f.window.show();
        f.window.restore();
        // Shown and restored again first, so this close starts from a normal window; with the icon
        // present it now hides the window.
        f.window.widget().close();
        QTRY_VERIFY(!f.window.isVisible());
    }

    // Without a tray the close button only minimizes, and end() stops the log refresh and the
    // status poll.
    void windowButtonsKeepTheWindowAndEndStopsEverything()
    {
        HomeFixture f;
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window.widget()));
        f.window.widget().close(); // the close button; no tray here
        QTRY_VERIFY(f.window.isMinimized());
        QVERIFY(f.window.isVisible());

        // After end() no refresh period is left.
        page.end();
        QVERIFY(!page.logRefreshPeriod());
        // A request sent just before the end may still reach the service on a
        // loaded machine; only requests started afterwards would be a poll.
        QTest::qWait(300);
        // Cleared only after the 300 ms wait, so the 200 ms window that follows counts just
        // requests started after the end.
        f.service.clearRequests();
        QTest::qWait(200);
        QCOMPARE(f.service.requestCount(u"/status"_qs), 0); // the status poll ended with dispose()
    }

    // One row per starting state: connected, where quitting must stop the tunnel first, and
    // disconnected, where it quits at once.
    void quitFromTheTray_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected: stop first") << true;
        QTest::newRow("not connected: quit at once") << false;
    }

    // Clicking quit in the tray destroys the window exactly once, sends /stop only when connected,
    // and sends no /config request.
    void quitFromTheTray()
    {
        QFETCH(bool, connected);
        PrivateDBusSession bus;
        DBusNotifications notifications(bus.connect(u"client"_qs));
        ScriptedTrayIcon icon;
        HomeFixture f;
        HomeFixture::storeConfiguration();
        // The handshake line is set for both rows; only the reported status decides whether the
        // page reaches Connected.
        f.scriptHealthyService(connected ? u"connected"_qs : u"disconnected"_qs, true);
        f.setServiceLog({handshakeLine()});
        VpnHomePageState::Facilities facilities;
        facilities.trayIcon = &icon;
        facilities.notifications = &notifications;
        VpnHomePageState& page = f.makePage(facilities);
        QVERIFY(f.startReady());
        // Waits until the page's connection state matches the row before quitting.
        QTRY_COMPARE(page.connected(), connected);
        // The tray menu must be installed before the quit entry can be clicked.
        QTRY_VERIFY(!icon.menus.isEmpty());

        f.service.clearRequests();
        icon.click(u"quit"_qs);
        // QTRY because quitting while connected waits for the stop request before the window goes.
        QTRY_COMPARE(f.window.destroyCount(), 1);
        QCOMPARE(f.service.requestCount(u"/stop"_qs), connected ? 1 : 0);
        // Quitting leaves the service's auto-connect alone.
        QCOMPARE(f.service.requestCount(u"/config"_qs), 0);
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every slot of the
// class.
QTEST_MAIN(TestHomeLifecycle)
#include "tst_home_lifecycle.moc"
