// The settings switches and the configuration actions.
#include "home_fixture.h"

#include "platform/gui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace halvex;
using namespace halvex::test;

namespace {

// Writes content to name inside dir and returns the file's full path; whether open and write
// succeed is not checked.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

} // namespace

// f holds one fixture per case and is cleared by cleanup(); m_dir lasts for the whole run, so the
// files written in it stay until the test object is destroyed.
class TestHomeSettings final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFixture> f;
    QTemporaryDir m_dir;

    // Builds a fresh fixture whose page has finished start-up, optionally with a stored
    // configuration; for "connected" it also adds a handshake line and waits until the page is
    // connected.
    VpnHomePageState& readyPage(const QString& status = u"disconnected"_qs, bool withConfiguration = true)
    {
        f = std::make_unique<HomeFixture>();
        if (withConfiguration) {
            HomeFixture::storeConfiguration();
        }
        f->scriptHealthyService(status);
        if (status == u"connected") {
            f->setServiceLog({handshakeLine()});
        }
        f->makePage();
        // qFatal ends the whole run rather than failing one case, because no later step makes
        // sense without a ready page.
        if (!f->startReady()) {
            qFatal("start-up did not end");
        }
        // qWaitFor gives up after its default timeout and returns false.
        if (status == u"connected" && !QTest::qWaitFor([this] { return f->page->connected(); })) {
            qFatal("not connected");
        }
        return *f->page;
    }

private slots:
    // QtTest calls cleanup() after each test function, so every case starts without the previous
    // case's fixture and page.
    void cleanup() { f.reset(); }

    // The same setting changes are made while disconnected and while connected; only the connected
    // row must raise the reconnect banner.
    void switchesRaiseTheBannerOnlyWhileConnected_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("banner");
        QTest::newRow("disconnected") << u"disconnected"_qs << false;
        QTest::newRow("connected") << u"connected"_qs << true;
    }

    void switchesRaiseTheBannerOnlyWhileConnected()
    {
        QFETCH(QString, status);
        QFETCH(bool, banner);
        VpnHomePageState& page = readyPage(status);

        // Turning relays off must update the page, the stored setting and the app log right away,
        // whichever row runs.
        test::awaitTask(page._toggleUseRelays(false));
        QVERIFY(!page.useRelays());
        QCOMPARE(ConfigService::loadUseRelays(), false);
        QVERIFY(f->appLogHas(u"Use relays disabled"_qs));
        QCOMPARE(page.showsReconnectBanner(), banner);

        test::awaitTask(page._saveExitNodeSetting(u"10.0.0.9"_qs));
        QCOMPARE(page.selectedExitNode(), std::optional(u"10.0.0.9"_qs));
        QCOMPARE(ConfigService::loadSelectedExitNode(), std::optional(u"10.0.0.9"_qs));
        QVERIFY(f->appLogHas(u"Exit node set to: 10.0.0.9"_qs));
        // Clearing the exit node removes the stored value and logs "No exit node set".
        test::awaitTask(page._saveExitNodeSetting(std::nullopt));
        QVERIFY(!ConfigService::loadSelectedExitNode());
        QVERIFY(f->appLogHas(u"No exit node set"_qs));
        // After both changes the reconnect flag matches the row: set only while connected.
        QCOMPARE(page.reconnectNeeded(), banner);
    }

    // Turning auto-connect on also turns on start with the system, and the two snack bars appear
    // in that order.
    void autoConnectOnAlsoSwitchesAutoStartOn()
    {
        VpnHomePageState& page = readyPage();
        test::awaitTask(page._toggleAutoConnect(true));
        QVERIFY(page.autoConnect());
        QVERIFY(!page.autoConnectBusy());
        // QTRY because auto-start is switched on after the auto-connect task returns.
        QTRY_VERIFY(page.autoStart());
        QVERIFY(f->loginHost.enabled);
        QCOMPARE(ConfigService::loadAutoConnectIntent(), std::optional(true));
        QTRY_COMPARE(f->snackBars, (QStringList{u"Auto-connect enabled"_qs, u"Auto-start with OS enabled"_qs}));

        // Off leaves start-with-the-system on.
        test::awaitTask(page._toggleAutoConnect(false));
        QVERIFY(!page.autoConnect());
        QVERIFY(page.autoStart());
    }

    // A /config request that gets no reply keeps the switch off and clears its busy flag, stores
    // the intent as false and shows exactly one error snack bar.
    void unreachableServiceKeepsTheAutoConnectSwitch()
    {
        VpnHomePageState& page = readyPage();
        f->service.setReply(u"/config"_qs, ScriptedReply::drop());
        test::awaitTask(page._toggleAutoConnect(true));
        QVERIFY(!page.autoConnect());
        QVERIFY(!page.autoConnectBusy());
        QVERIFY(!page.autoStart());
        // The intent is stored as false, not left empty.
        QCOMPARE(ConfigService::loadAutoConnectIntent(), std::optional(false));
        QTRY_COMPARE(f->snackBars.size(), 1);
        QVERIFY(f->snackBars[0].startsWith(u"Error setting auto-connect: "));
    }

    // When the login host refuses, the auto-start switch stays off and exactly one error snack bar
    // appears.
    void refusedAutoStartKeepsItsSwitch()
    {
        VpnHomePageState& page = readyPage();
        f->loginHost.refuse = true;
        test::awaitTask(page._toggleAutoStart(true));
        QVERIFY(!page.autoStart());
        QVERIFY(!page.autoStartBusy());
        QTRY_COMPARE(f->snackBars.size(), 1);
        QVERIFY(f->snackBars[0].startsWith(u"Error setting auto-start: "));
    }

    // Reconnecting does nothing while disconnected, and nothing while only connecting: the one
    // /start counted comes from _connect.
    void reconnectOnlyWhileConnected()
    {
        VpnHomePageState& page = readyPage();
        test::awaitTask(page._reconnect());
        QCOMPARE(f->service.requestCount(u"/stop"_qs), 0);
        QCOMPARE(f->service.requestCount(u"/start"_qs), 0);

        // No handshake line was added, so after this start the page is connecting, not connected.
        test::awaitTask(page._connect()); // only connecting
        test::awaitTask(page._reconnect());
        QCOMPARE(f->service.requestCount(u"/stop"_qs), 0);
        QCOMPARE(f->service.requestCount(u"/start"_qs), 1);
    }

    // Reconnecting while connected sends one /stop then one /start and clears the reconnect flag.
    void reconnectStopsThenStarts()
    {
        VpnHomePageState& page = readyPage(u"connected"_qs);
        test::awaitTask(page._toggleUseRelays(false));
        QVERIFY(page.showsReconnectBanner());
        // Cleared so the counts cover only what the reconnect sends.
        f->service.clearRequests();
        test::awaitTask(page._reconnect());
        QCOMPARE(f->service.requestCount(u"/stop"_qs), 1);
        QCOMPARE(f->service.requestCount(u"/start"_qs), 1);
        QVERIFY(!page.reconnectNeeded());
    }

    // Clearing while connected stops the tunnel, removes the stored configuration and puts the
    // relay and exit-node settings back to their defaults.
    void clearWhileConnected()
    {
        VpnHomePageState& page = readyPage(u"connected"_qs);
        test::awaitTask(page._toggleUseRelays(false));
        test::awaitTask(page._saveExitNodeSetting(u"10.0.0.9"_qs));
        f->service.clearRequests();
        // Runs after both settings were changed so the reset to defaults can be seen.
        test::awaitTask(page._clearConfig());

        QCOMPARE(f->service.requestCount(u"/stop"_qs), 1);
        QVERIFY(!page.hasConfiguration());
        QVERIFY(page.siteName().isEmpty());
        QCOMPARE(page.statusWord(), u"Disconnected"_qs);
        QVERIFY(!page.connected());
        QVERIFY(page.useRelays());
        QVERIFY(!page.selectedExitNode());
        QVERIFY(!page.reconnectNeeded());
        QVERIFY(!ConfigService::loadSavedConfig());
        QVERIFY(f->appLogHas(u"Configuration cleared"_qs));
        QTRY_VERIFY(f->snackBars.contains(u"Config cleared"_qs));
    }

    // Uploading imports a whole file; re-syncing takes only static_host_map from the new file and
    // keeps everything else from the stored configuration.
    void uploadAndResyncFromFiles()
    {
        VpnHomePageState& page = readyPage(u"disconnected"_qs, false);

        // Cancelled.
        test::awaitTask(page._uploadConfigFile());
        QTRY_COMPARE(f->snackBars.size(), 1);
        QVERIFY(f->snackBars[0].startsWith(u"Error uploading file: "));
        QVERIFY(f->snackBars[0].contains(u"File upload cancelled"));
        QVERIFY(!ConfigService::loadSavedConfig());

        // First import.
        f->chooser.files.push_back(writeFile(m_dir,
                                             u"site.yaml"_qs,
                                             "pki:\n  ca: OLD\ntun:\n  mtu: 1300\nstatic_host_map:\n"
                                             "  \"10.0.0.1\": [\"old.example.net:4242\"]\n"));
        test::awaitTask(page._uploadConfigFile());
        QVERIFY(page.hasConfiguration());
        QCOMPARE(page.siteName(), u"10.0.0.1"_qs);
        QTRY_VERIFY(f->snackBars.contains(u"Config uploaded successfully!"_qs));
        QVERIFY(f->appLogHas(u"Configuration saved successfully"_qs));
        QVERIFY(f->appLogHas(u"Config uploaded from file"_qs));

        // Re-sync takes the topology only.
        f->chooser.files.push_back(writeFile(m_dir,
                                             u"new.yml"_qs,
                                             "pki:\n  ca: NEW\ntun:\n  mtu: 9000\nstatic_host_map:\n"
                                             "  \"10.0.0.2\": [\"new.example.net:4242\"]\n"));
        test::awaitTask(page._resyncFile());
        // The stored text is parsed as JSON even though a YAML file was uploaded.
        const Json stored = Json::parse(ConfigService::loadSavedConfig()->toStdString());
        QVERIFY(stored.at("pki").at("ca") == "OLD");
        QVERIFY(stored.at("tun").at("mtu") == 1300);
        QVERIFY(stored.at("static_host_map").contains("10.0.0.2"));
        QVERIFY(f->appLogHas(u"Updated property: static_host_map"_qs));
        QVERIFY(f->appLogHas(u"Configuration re-synced successfully"_qs));
        QTRY_VERIFY(f->snackBars.contains(u"Config re-synced successfully!"_qs));
    }

    // A file that is not a configuration leaves the store and the page unchanged, shows two snack
    // bars in order, and logs the save error before the upload error.
    void rejectedDocumentLeavesTheStoreAlone()
    {
        VpnHomePageState& page = readyPage();
        const std::optional<QString> before = ConfigService::loadSavedConfig();
        f->chooser.files.push_back(writeFile(m_dir, u"word.yaml"_qs, "justaword\n"));
        test::awaitTask(page._uploadConfigFile());
        QCOMPARE(ConfigService::loadSavedConfig(), before);
        QCOMPARE(page.configurationText(), before);
        QTRY_COMPARE(f->snackBars.size(), 2);
        QVERIFY(f->snackBars[0].startsWith(u"Invalid config format: "));
        QVERIFY(f->snackBars[1].startsWith(u"Error uploading file: FormatException: Invalid config format: "));
        const QStringList messages = f->appMessages();
        // Returns the index of the first message with the prefix, or -1 when there is none.
        const auto firstStartingWith = [&messages](const QString& prefix) {
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (messages[i].startsWith(prefix)) {
                    return i;
                }
            }
            return qsizetype(-1);
        };
        const qsizetype saving = firstStartingWith(u"Error saving config: "_qs);
        QVERIFY(saving >= 0);
        // If the upload message is missing, the search returns -1 and this comparison fails.
        QVERIFY(saving < firstStartingWith(u"Error uploading config file: "_qs));
    }

    // An empty expected site means the scan must store nothing and show nothing; the other rows
    // must store a configuration and show the re-sync snack bar.
    void scanningQrCodes_data()
    {
        QTest::addColumn<std::optional<QString>>("scan");
        QTest::addColumn<QString>("expectedSite"); // empty: nothing stored or told

        QTest::newRow("left without a scan") << std::optional<QString>() << QString();
        QTest::newRow("empty text") << std::optional(QString()) << QString();
        QTest::newRow("plain yaml") << std::optional(u"static_host_map:\n  \"10.1.0.1\": [\"a:1\"]\n"_qs)
                                    << u"10.1.0.1"_qs;
        QTest::newRow("json in double quotes")
            << std::optional(u"\"{\\\"static_host_map\\\": {\\\"10.2.0.1\\\": [\\\"a:1\\\"]}}\""_qs) << u"10.2.0.1"_qs;
        // Inside YAML single quotes '' stands for one quote character, so the host entry is
        // it's:1.
        QTest::newRow("yaml in single quotes")
            << std::optional(u"'{\"static_host_map\": {\"10.3.0.1\": [\"it''s:1\"]}}'"_qs) << u"10.3.0.1"_qs;
    }

    void scanningQrCodes()
    {
        QFETCH(std::optional<QString>, scan);
        QFETCH(QString, expectedSite);
        VpnHomePageState& page = readyPage(u"disconnected"_qs, false);
        // Queued so the next _resyncQR call receives this scan result.
        f->chooser.scans.push_back(scan);
        test::awaitTask(page._resyncQR());
        // Gives any snack bar the re-sync queued time to arrive before checking that none did.
        QTest::qWait(20);
        if (expectedSite.isEmpty()) {
            QVERIFY(f->snackBars.isEmpty());
            QVERIFY(!ConfigService::loadSavedConfig());
            return;
        }
        QCOMPARE(page.siteName(), expectedSite);
        QTRY_COMPARE(f->snackBars, QStringList{u"Config re-synced successfully!"_qs});
    }

    // Copying without a configuration leaves the clipboard alone and says nothing; once a
    // configuration is loaded, its exact text is copied and one snack bar confirms it.
    void copyToTheClipboard()
    {
        QtClipboard clipboard;
        f = std::make_unique<HomeFixture>();
        VpnHomePageState::Facilities facilities;
        facilities.clipboard = &clipboard;
        VpnHomePageState& page = f->makePage(facilities);
        QVERIFY(f->startReady());
        // A known value, so an untouched clipboard can be told apart from one that was
        // overwritten.
        QGuiApplication::clipboard()->setText(u"before"_qs);
        test::awaitTask(page._copyConfigToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_qs);
        QTest::qWait(20);
        QVERIFY(f->snackBars.isEmpty());

        HomeFixture::storeConfiguration();
        // Stored after start-up, so the page only sees it once _loadSavedConfig has run.
        test::awaitTask(page._loadSavedConfig());
        test::awaitTask(page._copyConfigToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), *page.configurationText());
        QTRY_COMPARE(f->snackBars, QStringList{u"Config copied to clipboard"_qs});
    }
};

// QTEST_MAIN supplies main() and runs the slots; the GUI application object it creates gives
// QGuiApplication::clipboard() a clipboard to use.
QTEST_MAIN(TestHomeSettings)
#include "tst_home_settings.moc"
