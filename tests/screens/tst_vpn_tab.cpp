// The VPN tab over the real controller: the main button for each
// connection state, the re-sync and first-import actions, and the server
// check against replies of chosen round-trip times in a private network.
#include "screen_fixture.h"
#include "support/icmp_echo_responder.h"
#include "support/private_network.h"

#include "screens/vpn/server_check.h"
#include "screens/vpn/vpn_tab.h"
#include "screens/vpn/vpn_tab_parts.h"
#include "screens/vpn/vpn_tab_state.h"
#include "theme/gradient_button.h"
#include "theme/gradient_text.h"

#include <QApplication>
#include <QRegularExpression>
#include <qpa/qwindowsysteminterface.h>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

// The data columns and QFETCH below carry these types, and QTest needs them declared as metatypes
// to store them in a row.
Q_DECLARE_METATYPE(halvex::ServerPingStatus)
Q_DECLARE_METATYPE(QList<halvex::PingRecord>)
Q_DECLARE_METATYPE(halvex::MaterialIcon)
Q_DECLARE_METATYPE(QList<std::optional<std::chrono::milliseconds>>)

namespace {

// Builds one echo reply from localhost taking `time` to come back. In the checkResult rows,
// std::nullopt stands for a request that got no answer.
PingRecord replyAfter(std::optional<std::chrono::microseconds> time)
{
    return PingRecord::reply({1, QHostAddress(QHostAddress::LocalHost), 64, time});
}

// A document whose lowest lighthouse is `lighthouse` (none: no lighthouse).
void storeConfigurationWithLighthouse(const std::optional<QString>& lighthouse)
{
    // The static_host_map key is the name the tab later shows as the site (see
    // actionsWithoutConfiguration, where "office.example.net" becomes siteName).
    QString yaml = u"pki:\n  ca: CA\nstatic_host_map:\n  \"home.example.net\": []\n"_qs;
    if (lighthouse) {
        // Only with a lighthouse is a `lighthouse:` section added, with a single quoted host.
        // Without one, the connected tab has nothing to check (see
        // noLighthouseLeavesTheIndicatorEmpty).
        yaml += u"lighthouse:\n  am_lighthouse: false\n  hosts:\n    - \""_qs + *lighthouse + u"\"\n"_qs;
    }
    // Callers save before f.showReady(), so the configuration is already stored when the tab
    // loads.
    ConfigService::saveConfig(yaml);
}

// Checks every 300 ms with requests 50 ms apart and a 250 ms wait.
struct QuickChecks
{
    // Must run before showReady and connecting so the controller picks up these timings. The 250
    // ms wait is shorter than the 300 ms period, so each check can end before the next tick starts
    // one.
    static void apply(ScreenFixture& f)
    {
        f.context.timings.serverCheckPeriod = 300ms;
        f.context.ping.interval = 50ms;
        f.context.ping.timeout = 250ms;
    }
};

// What the platform reports when the app leaves the foreground or comes back
// (Qt's offscreen platform never does so by itself).
void setApplicationState(Qt::ApplicationState state)
{
    // Reports the state change as the platform would, so the app reacts as it would to a real
    // foreground change.
    QWindowSystemInterface::handleApplicationStateChanged(state);
    // Flushing delivers the event at once, so the caller can check the new state on the next line
    // without waiting.
    QWindowSystemInterface::flushWindowSystemEvents();
}

} // namespace

// Each foo_data slot supplies the rows that QTest feeds one by one into the slot foo of the same
// name.
class TestVpnTab final : public QObject
{
    Q_OBJECT

private slots:
    void checkResult_data();
    void checkResult();
    void mainButton_data();
    void mainButton();
    void actionsWithoutConfiguration();
    void resyncTiles();
    void hiddenPartsTakeNoRoom_data();
    void hiddenPartsTakeNoRoom();
    void serverIndicator_data();
    void serverIndicator();
    void noLighthouseLeavesTheIndicatorEmpty();
    void disconnectingDropsTheCheck();
    void backgroundStopsChecks();
    void returningToTheTabChecksAtOnce();

private:
    // Brings the fixture's controller to the connected state; returns false if that takes longer
    // than 10 s.
    bool connectTo(ScreenFixture& f);
};

void TestVpnTab::checkResult_data()
{
    QTest::addColumn<QList<PingRecord>>("records");
    QTest::addColumn<ServerPingStatus>("status");
    QTest::addColumn<int>("latency");

    // Every row except "nothing" ends with this same closing record after its replies.
    const PingRecord summary = PingRecord::closing({3, 3, 3s});
    // The nearest server answers faster than a millisecond: it is there.
    QTest::newRow("sub-millisecond replies")
        << QList<PingRecord>{replyAfter(400us), replyAfter(400us), replyAfter(400us), summary}
        << ServerPingStatus::success << 0;
    // The expected 1 fits each reply being cut to whole milliseconds (0, 3, 0) and then averaged
    // in integers: 3 / 3 = 1.
    QTest::newRow("0.6 ms, 3.7 ms and 0.5 ms")
        << QList<PingRecord>{replyAfter(600us), replyAfter(3'700us), replyAfter(500us), summary}
        << ServerPingStatus::success << 1;
    // A single reply out of three fails even though it arrived quickly, so a fast reply alone is
    // not enough.
    QTest::newRow("one sub-millisecond reply of three")
        << QList<PingRecord>{replyAfter(400us), replyAfter(std::nullopt), replyAfter(std::nullopt), summary}
        << ServerPingStatus::failed << -1;
    // The lost reply is left out: 12.3 and 15.9 ms cut to 12 and 15, and (12 + 15) / 2 = 13 in
    // integers.
    QTest::newRow("12, 15 and a lost one")
        << QList<PingRecord>{replyAfter(12'300us), replyAfter(15'900us), replyAfter(std::nullopt), summary}
        << ServerPingStatus::success << 13;
    QTest::newRow("one reply of three") << QList<PingRecord>{replyAfter(20ms),
                                                             replyAfter(std::nullopt),
                                                             replyAfter(std::nullopt),
                                                             summary}
                                        << ServerPingStatus::failed << -1;
    // The error record is neither a reply nor a loss here: the two replies of 30 and 31 ms average
    // to 30 and count as success.
    QTest::newRow("errors do not count") << QList<PingRecord>{PingRecord::failure(u"Network is unreachable"_qs),
                                                              replyAfter(30ms),
                                                              replyAfter(31ms),
                                                              summary}
                                         << ServerPingStatus::success << 30;
    // 1999 µs still yields 1, not 2, so the values are cut down rather than rounded.
    QTest::newRow("exactly 1 ms counts") << QList<PingRecord>{replyAfter(1000us), replyAfter(1999us), summary}
                                         << ServerPingStatus::success << 1;
    // With no records at all, the check fails and gives no latency, which value_or turns into -1.
    QTest::newRow("nothing") << QList<PingRecord>{} << ServerPingStatus::failed << -1;
}

void TestVpnTab::checkResult()
{
    QFETCH(QList<PingRecord>, records);
    QFETCH(ServerPingStatus, status);
    QFETCH(int, latency);

    // serverCheckResult works on the records alone, so these rows need no fixture or window.
    const ServerCheckResult result = serverCheckResult(records);
    QCOMPARE(result.status, status);
    // value_or(-1) folds the "no latency" case into the int column, so failed rows compare against
    // -1.
    QCOMPARE(result.latencyMs.value_or(-1), latency);
}

bool TestVpnTab::connectTo(ScreenFixture& f)
{
    // The service log gets a handshake line dated one second ahead before the connect call.
    f.home.appendServiceLog(handshakeLine(QDateTime::currentDateTime().addSecs(1)));
    f.controller()._connect();
    // qWaitFor keeps the event loop running while it polls, so the controller's replies and timers
    // can move it to connected.
    return QTest::qWaitFor([&] { return f.controller().connected(); }, 10000);
}

void TestVpnTab::mainButton_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<MaterialIcon>("icon");
    QTest::addColumn<QString>("request");

    QTest::newRow("disconnected") << u"disconnected"_qs << u"Connect"_qs << MaterialIcon::playArrow << u"/start"_qs;
    QTest::newRow("connecting") << u"connecting"_qs << u"Disconnect"_qs << MaterialIcon::hourglassEmpty << u"/stop"_qs;
    QTest::newRow("connected") << u"connected"_qs << u"Disconnect"_qs << MaterialIcon::stop << u"/stop"_qs;
    // The stop request hangs, so connected() stays true while connecting() also reports the change
    // under way.
    QTest::newRow("disconnecting while connected")
        << u"disconnecting"_qs << u"Disconnect"_qs << MaterialIcon::hourglassEmpty << u"/stop"_qs;
}

void TestVpnTab::mainButton()
{
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(MaterialIcon, icon);
    QFETCH(QString, request);

    ScreenFixture f;
    HomeFixture::storeConfiguration();
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    VpnHomePageState& controller = f.controller();
    // A /start reply that never comes holds the controller in its connecting state for the checks
    // below.
    if (state == u"connecting") {
        f.home.service.setReply(u"/start"_qs, ScriptedReply::hang());
        controller._connect();
        QTRY_VERIFY(controller.connecting());
        QVERIFY(!controller.connected());
    } else if (state == u"connected") {
        QVERIFY(connectTo(f));
    } else if (state == u"disconnecting") {
        QVERIFY(connectTo(f));
        // /stop is made to hang after a real connect, so both connecting() and connected() hold at
        // once.
        f.home.service.setReply(u"/stop"_qs, ScriptedReply::hang());
        controller._disconnect();
        QTRY_VERIFY(controller.connecting());
        QVERIFY(controller.connected());
    }

    auto* button = f.find<GradientButton>(u"mainButton"_qs);
    // QTRY because the button's text follows the controller's state through the event loop.
    QTRY_COMPARE(button->text(), label);
    QCOMPARE(button->materialIcon(), std::optional(icon));
    QVERIFY(button->isVisible() && button->isEnabled());
    QVERIFY(f.shows(u"resyncQrTile"_qs));
    QVERIFY(!f.shows(u"uploadConfigButton"_qs));
    QCOMPARE(f.find<QLabel>(u"statusWord"_qs)->text(), controller.statusWord());
    QCOMPARE(f.find<GradientText>(u"siteName"_qs)->text(), u"home.example.net"_qs);
    // The server indicator only while connected.
    QCOMPARE(f.shows(u"serverIndicator"_qs), controller.connected());

    // Old requests are cleared so the count below covers only the click. A ready /stop reply lets
    // the stop finish in any row that sends it.
    f.home.service.clearRequests();
    f.home.service.setReply(u"/stop"_qs, ScriptedReply::json(200, messageBody(u"stopped"_qs)));
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits up to 10 s for the row's expected path (/start or /stop) to reach the scripted
    // service.
    QTRY_VERIFY_WITH_TIMEOUT(f.home.service.requestCount(request) >= 1, 10000);
}

void TestVpnTab::actionsWithoutConfiguration()
{
    ScreenFixture f;
    f.showReady();
    // No configuration was stored here, so the tab starts in its first-import layout.
    QVERIFY(!f.controller().hasConfiguration());
    QVERIFY(!f.shows(u"mainButton"_qs));
    QVERIFY(!f.shows(u"resyncQrTile"_qs));
    QVERIFY(!f.shows(u"resyncFileTile"_qs));
    QVERIFY(f.shows(u"gettingStartedCard"_qs));
    QVERIFY(!f.shows(u"siteName"_qs));

    // The first import from a file.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"device.yaml"_qs);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // This host map key becomes the site name shown after the import (checked at the end).
    out.write("pki:\n  ca: CA\nstatic_host_map:\n  \"office.example.net\": []\n");
    out.close();
    // The fixture's chooser hands this path out when the upload button asks for a file, so no
    // dialog is needed.
    f.home.chooser.files.push_back(file);
    QTest::mouseClick(f.find(u"uploadConfigButton"_qs), Qt::LeftButton);
    QTRY_VERIFY(f.controller().hasConfiguration());
    QTRY_VERIFY(f.shows(u"mainButton"_qs));
    QVERIFY(!f.shows(u"gettingStartedCard"_qs));
    QCOMPARE(f.find<GradientText>(u"siteName"_qs)->text(), u"office.example.net"_qs);
}

void TestVpnTab::hiddenPartsTakeNoRoom_data()
{
    QTest::addColumn<bool>("configuration");
    QTest::addColumn<bool>("connected");
    QTest::newRow("first import") << false << false;
    QTest::newRow("disconnected") << true << false;
    QTest::newRow("connected") << true << true;
}

void TestVpnTab::hiddenPartsTakeNoRoom()
{
    QFETCH(bool, configuration);
    QFETCH(bool, connected);

    ScreenFixture f;
    if (configuration) {
        // A configuration without a lighthouse: when connected, the indicator shows but carries no
        // check result.
        storeConfigurationWithLighthouse(std::nullopt);
    }
    f.showReady();
    QTRY_COMPARE(f.controller().hasConfiguration(), configuration);
    if (connected) {
        QVERIFY(connectTo(f));
    }
    const auto top = [&](const QString& name) {
        // Both lambdas measure in window coordinates, so widgets in different parents can be
        // compared. bottom() is the y just past the widget's last row.
        return f.find(name)->mapTo(f.window.get(), QPoint()).y();
    };
    const auto bottom = [&](const QString& name) {
        QWidget* widget = f.find(name);
        return widget->mapTo(f.window.get(), QPoint(0, widget->height())).y();
    };
    QTRY_VERIFY(f.find(u"statusCard"_qs)->isVisible());

    // The card ends its padding below the last thing it shows.
    const QString last = connected ? u"serverIndicator"_qs : (configuration ? u"siteName"_qs : u"statusWord"_qs);
    QCOMPARE(bottom(u"statusCard"_qs) - bottom(last), 24);
    // 24 units from the card to the first action, whichever it is.
    const QString firstAction = configuration ? u"mainButton"_qs : u"uploadConfigButton"_qs;
    QCOMPARE(top(firstAction) - bottom(u"statusCard"_qs), 24);
    if (!configuration) {
        QCOMPARE(top(u"gettingStartedCard"_qs) - bottom(u"uploadConfigButton"_qs), 16);
    } else {
        // With a configuration, the expected gap is 17, one more than the 16 after the upload
        // button.
        QCOMPARE(top(u"resyncQrTile"_qs) - bottom(u"mainButton"_qs), 16 + 1);
    }
}

void TestVpnTab::resyncTiles()
{
    ScreenFixture f;
    HomeFixture::storeConfiguration(u"home.example.net"_qs);
    f.showReady();
    // The tile appears only once the stored configuration has been loaded, hence the wait.
    QTRY_VERIFY(f.shows(u"resyncFileTile"_qs));

    // By file: the topology is taken in; the site stays as it was.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"resync.yaml"_qs);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("pki:\n  ca: OTHER\nlighthouse:\n  hosts:\n    - \"10.9.0.1\"\n");
    out.close();
    f.home.chooser.files.push_back(file);
    QTest::mouseClick(f.find(u"resyncFileTile"_qs), Qt::LeftButton);
    QTRY_VERIFY(f.controller().configurationText()->contains(u"10.9.0.1"_qs));

    // By QR code: the scan page opens; leaving it without a scan changes nothing.
    const QString before = *f.controller().configurationText();
    QTest::mouseClick(f.find(u"resyncQrTile"_qs), Qt::LeftButton);
    // With no scan queued, the first tap returns nothing; the short wait lets any change land
    // before the comparison.
    QTest::qWait(50);
    QCOMPARE(*f.controller().configurationText(), before);
    // Queues a scan result, so the next tap on the tile imports it.
    f.home.chooser.scans.push_back(u"pki:\n  ca: X\nlighthouse:\n  hosts:\n    - \"10.8.0.1\"\n"_qs);
    QTest::mouseClick(f.find(u"resyncQrTile"_qs), Qt::LeftButton);
    QTRY_VERIFY(f.controller().configurationText()->contains(u"10.8.0.1"_qs));
}

void TestVpnTab::serverIndicator_data()
{
    QTest::addColumn<QList<std::optional<std::chrono::milliseconds>>>("delays");
    QTest::addColumn<QString>("pattern");

    using Delays = QList<std::optional<std::chrono::milliseconds>>;
    // Each entry is how long the responder waits before answering a request; std::nullopt means it
    // never answers.
    QTest::newRow("answers") << Delays{30ms} << u"^\\d+ms$"_qs;
    QTest::newRow("two of three") << Delays{30ms, 30ms, std::nullopt} << u"^\\d+ms$"_qs;
    QTest::newRow("one of three") << Delays{30ms, std::nullopt, std::nullopt} << u"^Unreachable$"_qs;
    QTest::newRow("silent") << Delays{std::nullopt} << u"^Unreachable$"_qs;
}

void TestVpnTab::serverIndicator()
{
    QFETCH(QList<std::optional<std::chrono::milliseconds>>, delays);
    QFETCH(QString, pattern);
    // The responder and the loopback lighthouse need the private namespace entered in main;
    // outside it, the test is skipped.
    if (!PrivateNetwork::isInside()) {
        QSKIP(qPrintable(u"Needs a private network namespace: "_qs + PrivateNetwork::reason()));
    }
    IcmpEchoResponder responder(delays);
    QVERIFY(responder.isReady());

    ScreenFixture f;
    QuickChecks::apply(f);
    // Checks go to loopback, where the responder answers with the row's delays.
    storeConfigurationWithLighthouse(u"127.0.0.1"_qs);
    f.showReady();
    QVERIFY(connectTo(f));
    auto* indicator = f.find<ServerIndicator>(u"serverIndicator"_qs);
    QTRY_VERIFY(indicator->isVisible());
    // Each check first shows "Checking..." with its ring, then the result.
    QTRY_COMPARE(indicator->statusText(), u"Checking..."_qs);
    QVERIFY(f.shows(u"serverCheckRing"_qs));
    // Allows up to 5 s for the "Checking..." state to give way to a result matching the row's
    // pattern.
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(pattern).match(indicator->statusText()).hasMatch(), 5000);
    QVERIFY(!f.shows(u"serverCheckRing"_qs));
    QVERIFY(f.shows(u"serverStatusDot"_qs));
    if (pattern.contains(u"ms")) {
        // chopped(2) drops the "ms" suffix; the latency cannot be below the responder's 30 ms
        // delay.
        QVERIFY(indicator->statusText().chopped(2).toInt() >= 30);
    }
    // And again at the next tick.
    const int seen = responder.requestsSeen();
    // With the 300 ms period from QuickChecks, a further request reaches the responder well within
    // 3 s.
    QTRY_VERIFY_WITH_TIMEOUT(responder.requestsSeen() > seen, 3000);
}

void TestVpnTab::noLighthouseLeavesTheIndicatorEmpty()
{
    ScreenFixture f;
    QuickChecks::apply(f);
    storeConfigurationWithLighthouse(std::nullopt);
    f.showReady();
    QVERIFY(connectTo(f));
    auto* tab = f.find<VpnTab>(u"vpnTab"_qs);
    QTRY_VERIFY(f.shows(u"serverIndicator"_qs));
    // The timer keeps ticking, the indicator stays bare.
    QTest::qWait(700);
    QVERIFY(tab->state().isPinging());
    QVERIFY(!tab->state().pingInProgress());
    QCOMPARE(f.find<ServerIndicator>(u"serverIndicator"_qs)->statusText(), QString());
    QVERIFY(!f.shows(u"serverStatusText"_qs));
    QVERIFY(!f.shows(u"serverCheckRing"_qs));
}

void TestVpnTab::disconnectingDropsTheCheck()
{
    if (!PrivateNetwork::isInside()) {
        QSKIP(qPrintable(u"Needs a private network namespace: "_qs + PrivateNetwork::reason()));
    }
    // This responder never replies. The 2 s timeout set below keeps the check running when the
    // disconnect comes.
    IcmpEchoResponder responder({std::nullopt});
    ScreenFixture f;
    QuickChecks::apply(f);
    f.context.ping.timeout = 2000ms;
    storeConfigurationWithLighthouse(u"127.0.0.1"_qs);
    f.showReady();
    QVERIFY(connectTo(f));
    auto* tab = f.find<VpnTab>(u"vpnTab"_qs);
    QTRY_VERIFY(tab->state().pingInProgress());

    f.controller()._disconnect();
    QTRY_VERIFY(!f.controller().connected());
    // The indicator goes with its divider; the check's end changes nothing.
    QVERIFY(!f.shows(u"serverIndicator"_qs));
    QVERIFY(!f.shows(u"serverDivider"_qs));
    // The check that was still running is dropped: the state falls back to idle and the timer
    // stops.
    QCOMPARE(tab->state().pingStatus(), ServerPingStatus::idle);
    QVERIFY(!tab->state().isPinging());

    // Reconnected: a fresh check at once.
    QVERIFY(connectTo(f));
    QTRY_COMPARE(f.find<ServerIndicator>(u"serverIndicator"_qs)->statusText(), u"Checking..."_qs);
}

void TestVpnTab::backgroundStopsChecks()
{
    ScreenFixture f;
    QuickChecks::apply(f);
    storeConfigurationWithLighthouse(u"127.0.0.1"_qs);
    f.showReady();
    QVERIFY(connectTo(f));
    auto* tab = f.find<VpnTab>(u"vpnTab"_qs);
    QTRY_VERIFY(tab->state().isPinging());
    // Waits for the first check to end, so `last` is a finished result rather than pinging.
    QTRY_VERIFY_WITH_TIMEOUT(tab->state().pingStatus() != ServerPingStatus::pinging, 5000);
    const ServerPingStatus last = tab->state().pingStatus();

    // The application leaves the foreground: checks stop, the last result stays.
    setApplicationState(Qt::ApplicationInactive);
    // The flush in setApplicationState makes the new state visible here without waiting.
    QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QVERIFY(!tab->state().isPinging());
    QTest::qWait(500);
    QCOMPARE(tab->state().pingStatus(), last);
    QVERIFY(!tab->state().pingInProgress());
    // Hidden, like inactive, keeps the checks stopped and the last result unchanged.
    setApplicationState(Qt::ApplicationHidden);
    QTest::qWait(400);
    QVERIFY(!tab->state().isPinging());
    QCOMPARE(tab->state().pingStatus(), last);

    // Back in front: a check at once.
    setApplicationState(Qt::ApplicationActive);
    // No QTRY needed: becoming active starts a check inside the flushed event handling.
    QVERIFY(tab->state().isPinging());
    QCOMPARE(tab->state().pingStatus(), ServerPingStatus::pinging);
}

void TestVpnTab::returningToTheTabChecksAtOnce()
{
    ScreenFixture f;
    QuickChecks::apply(f);
    storeConfigurationWithLighthouse(u"127.0.0.1"_qs);
    f.showReady();
    QVERIFY(connectTo(f));
    QTRY_VERIFY(f.find<VpnTab>(u"vpnTab"_qs) != nullptr);

    // Switching to the configuration tab destroys the VPN tab widget, which is why find() returns
    // nullptr below.
    f.controller().setTabIndex(VpnHomePageState::configTab, true);
    QTRY_VERIFY(f.find<VpnTab>(u"vpnTab"_qs) == nullptr);
    f.controller().setTabIndex(VpnHomePageState::vpnTab, true);
    QTRY_VERIFY(f.find<VpnTab>(u"vpnTab"_qs) != nullptr);
    // A new tab with its own state, checking at once.
    auto* tab = f.find<VpnTab>(u"vpnTab"_qs);
    QVERIFY(tab->state().isPinging());
    QCOMPARE(tab->state().pingStatus(), ServerPingStatus::pinging);
}

// A hand-written main rather than QTest's macro lets the namespace step run before QApplication.
// Tests that need the namespace skip themselves when isInside() is false.
int main(int argc, char* argv[])
{
    // Before any thread exists: the namespace needs a single-threaded process.
    PrivateNetwork::enter();
    QApplication application(argc, argv);
    TestVpnTab test;
    // qExec runs the private slots in order, repeating each data-driven slot once per row.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vpn_tab.moc"
