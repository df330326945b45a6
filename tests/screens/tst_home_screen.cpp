// The home screen over the real controller: the body for each start-up
// state, the header's action, the reconnect banner, the tab pages' lifetime,
// the transient messages, and text from outside shown as text, never markup.
#include "screen_fixture.h"

#include "screens/home/pill_tab_bar.h"
#include "screens/home/snack_bar.h"
#include "screens/home/snack_bar_queue.h"
#include "screens/home/tab_page_host.h"

#include <QPointer>

using namespace halvex;
using namespace halvex::test;
using Body = HomeScreen::Body;

// Registers Body with the meta-type system so the data rows can carry it as a column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(halvex::HomeScreen::Body)

class TestHomeScreen final : public QObject
{
    Q_OBJECT

private slots:
    void bodyFollowsStartUp_data();
    void bodyFollowsStartUp();
    void clearConfigOnlyWithAConfiguration();
    void reconnectBanner_data();
    void reconnectBanner();
    void tabPagesStartAfreshEachTime();
    void messagesOneAfterAnother();
    void outsideTextIsNeverMarkup_data();
    void outsideTextIsNeverMarkup();
};

namespace {

// Markup that would load a local file into the window, were it rendered.
const QString markup = u"<img src=file:///etc/hostname>"_qs;

// Every label with text in the window shows it as plain text.
void verifyPlainLabels(const QWidget& window)
{
    // Labels with empty text are skipped, so only labels that show something must be plain text;
    // the object name and text go into the failure message to point at the offending label.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + u": "_qs + label->text()));
        }
    }
}

} // namespace

void TestHomeScreen::bodyFollowsStartUp_data()
{
    QTest::addColumn<QString>("startUp");
    QTest::addColumn<Body>("body");
    QTest::addColumn<bool>("repair");

    QTest::newRow("starting") << u"hang"_qs << Body::loading << false;
    QTest::newRow("failed") << u"fail"_qs << Body::error << false;
    QTest::newRow("pairing rejected") << u"reject"_qs << Body::error << true;
    QTest::newRow("ready") << u"ready"_qs << Body::tabs << false;
}

void TestHomeScreen::bodyFollowsStartUp()
{
    QFETCH(QString, startUp);
    QFETCH(Body, body);
    QFETCH(bool, repair);

    ScreenFixture f;
    if (startUp == u"hang") {
        f.home.service.setReply(u"/status"_qs, ScriptedReply::hang());
    } else if (startUp == u"fail") {
        f.home.service.setReply(u"/status"_qs, ScriptedReply::drop());
        f.home.standIns.set("STANDIN_INSTALL_EXIT", "1");
    } else if (startUp == u"reject") {
        f.home.service.setReply(u"/status"_qs, ScriptedReply::json(401, messageBody(u"UNAUTHORIZED"_qs)));
    }
    HomeScreen& screen = f.show();
    // Before the controller is started, the body is loading whatever the row.
    QCOMPARE(screen.body(), Body::loading);
    f.controller().start();
    if (body == Body::loading) {
        // For the loading row, QTRY_COMPARE alone would pass at once because loading is already
        // the body; the 300 ms wait gives a wrong body time to appear first.
        QTest::qWait(300);
    }
    QTRY_COMPARE_WITH_TIMEOUT(screen.body(), body, 10000);

    // The header and its tabs are there in every state; tab pages only with the tabs.
    QVERIFY(f.shows(u"homeHeader"_qs));
    QVERIFY(f.shows(u"homeTabBar"_qs));
    QCOMPARE(f.shows(u"loadingIndicator"_qs), body == Body::loading);
    QCOMPARE(f.shows(u"errorPanel"_qs), body == Body::error);
    QCOMPARE(screen.pages().currentPage() != nullptr, body == Body::tabs);
    if (body == Body::error) {
        QCOMPARE(f.shows(u"repairServiceButton"_qs), repair);
        QVERIFY(f.shows(u"retryButton"_qs));
        // The error label must show the controller's initialization error exactly; the dereference
        // relies on the controller holding one in the error state.
        QCOMPARE(f.find<QLabel>(u"initializationError"_qs)->text(), *f.controller().initializationError());
        if (repair) {
            // "Re-pair Service" above "Retry".
            QVERIFY(f.find(u"repairServiceButton"_qs)->y() < f.find(u"retryButton"_qs)->y());
        }

        // Retry (or re-pair) brings the loading view back, then the tabs.
        QList<Body> seen;
        // Records the body at each state change from here on; the screen is the context, so the
        // connection ends with it.
        QObject::connect(&f.controller(), &VpnHomePageState::stateChanged, &screen, [&] { seen << screen.body(); });
        f.home.standIns.set("STANDIN_INSTALL_EXIT", "0");
        f.home.scriptHealthyService();
        QTest::mouseClick(f.find(repair ? u"repairServiceButton"_qs : u"retryButton"_qs), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen.body(), Body::tabs, 10000);
        QVERIFY(!seen.isEmpty());
        // The first body seen after the click must be loading: the screen passes through the
        // loading view instead of jumping straight to the tabs.
        QCOMPARE(seen.first(), Body::loading);
    }
}

void TestHomeScreen::clearConfigOnlyWithAConfiguration()
{
    ScreenFixture f;
    // The configuration is stored before the screen is shown, and hasConfiguration is awaited with
    // QTRY before the button is looked for.
    HomeFixture::storeConfiguration();
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    QTRY_VERIFY(f.shows(u"clearConfigButton"_qs));
    QCOMPARE(f.find<QAbstractButton>(u"clearConfigButton"_qs)->toolTip(), u"Clear Config"_qs);

    // One press clears it: no confirmation.
    QTest::mouseClick(f.find(u"clearConfigButton"_qs), Qt::LeftButton);
    QTRY_VERIFY(!f.controller().hasConfiguration());
    // The saved configuration must be gone too, not only the controller's copy.
    QVERIFY(!ConfigService::loadSavedConfig());
    QTRY_VERIFY(!f.shows(u"clearConfigButton"_qs));
}

void TestHomeScreen::reconnectBanner_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("hangConnect");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("buttonEnabled");

    // With no connection the banner stays hidden. While connecting, the /start request hangs, so
    // the banner shows with its button disabled. Once connected, the banner shows with the button
    // enabled.
    QTest::newRow("disconnected") << false << false << false << false;
    QTest::newRow("connecting") << true << true << true << false;
    QTest::newRow("connected") << true << false << true << true;
}

void TestHomeScreen::reconnectBanner()
{
    QFETCH(bool, connect);
    QFETCH(bool, hangConnect);
    QFETCH(bool, shown);
    QFETCH(bool, buttonEnabled);

    ScreenFixture f;
    HomeFixture::storeConfiguration();
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    VpnHomePageState& controller = f.controller();
    if (hangConnect) {
        f.home.service.setReply(u"/start"_qs, ScriptedReply::hang());
    } else {
        // The handshake line one second ahead lets the connect reach connected; the disconnected
        // row appends it too but never connects.
        f.home.appendServiceLog(handshakeLine(QDateTime::currentDateTime().addSecs(1)));
    }
    if (connect) {
        controller._connect();
        QTRY_VERIFY_WITH_TIMEOUT(hangConnect ? controller.connecting() : controller.connected(), 10000);
    }
    // The banner is absent before the reconnect is marked, so whatever shows next comes from
    // _markReconnectNeeded.
    QVERIFY(!f.shows(u"reconnectBanner"_qs));
    controller._markReconnectNeeded();
    QCOMPARE(f.shows(u"reconnectBanner"_qs), shown);
    if (!shown) {
        return;
    }
    auto* button = f.find<QAbstractButton>(u"reconnectButton"_qs);
    QCOMPARE(button->isEnabled(), buttonEnabled);
    // Clearing the recorded requests makes the /stop count start from zero for this click.
    f.home.service.clearRequests();
    QTest::mouseClick(button, Qt::LeftButton);
    if (buttonEnabled) {
        // A reconnect: stop, then start again; the banner goes.
        QTRY_VERIFY_WITH_TIMEOUT(f.home.service.requestCount(u"/stop"_qs) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.shows(u"reconnectBanner"_qs), 10000);
    } else {
        // With the button disabled, 100 ms gives a stray stop time to be sent before the test
        // checks that none was.
        QTest::qWait(100);
        QCOMPARE(f.home.service.requestCount(u"/stop"_qs), 0);
    }
}

void TestHomeScreen::tabPagesStartAfreshEachTime()
{
    ScreenFixture f;
    HomeScreen& screen = f.showReady();
    QTRY_VERIFY(screen.pages().currentPage() != nullptr);
    // A QPointer turns null once the page is deleted, which lets the test watch the old page go.
    QPointer<QWidget> firstVpnPage = screen.pages().currentPage();
    auto* tabBar = f.find<PillTabBar>(u"homeTabBar"_qs);

    // A jump from the first tab to the last: only the two pages involved exist.
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(VpnHomePageState::configTab).center().toPoint());
    QCOMPARE(f.controller().tabIndex(), VpnHomePageState::configTab);
    QVERIFY(screen.pages().isSliding());
    // Mid-slide only the outgoing and incoming pages are direct children; none are made for the
    // tabs in between.
    QCOMPARE(screen.pages().findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
    QVERIFY(firstVpnPage);
    // The old page still exists while sliding and is deleted once the slide ends, leaving one
    // child.
    QTRY_VERIFY(!firstVpnPage);
    QTRY_COMPARE(screen.pages().findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);

    // Back to the first tab: a new page, not the old one kept aside.
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(VpnHomePageState::vpnTab).center().toPoint());
    QTRY_VERIFY(!screen.pages().isSliding());
    QCOMPARE(screen.pages().currentIndex(), VpnHomePageState::vpnTab);
    // Coming back builds a new page: firstVpnPage is already null, so the current page cannot be
    // the old one.
    QVERIFY(screen.pages().currentPage() != nullptr);
    QTRY_COMPARE(screen.pages().findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    QCOMPARE(tabBar->currentIndex(), VpnHomePageState::vpnTab);
}

void TestHomeScreen::messagesOneAfterAnother()
{
    ScreenFixture f;
    HomeScreen& screen = f.showReady();
    auto* bar = f.find<SnackBar>(u"snackBar"_qs);
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());

    // Two messages queued at once: the first shows and the second waits, which gives a waiting
    // count of 1.
    f.controller()._showSnackBar(u"First"_qs);
    f.controller()._showSnackBar(u"Second"_qs);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->text(), u"First"_qs);
    QCOMPARE(screen.snackBars().waiting(), 1);
    // At the bottom of the window, across it.
    QCOMPARE(bar->geometry().bottom(), screen.height() - 1);
    QCOMPARE(bar->width(), screen.width());

    QCOMPARE(screen.snackBars().currentDuration(), SnackBarQueue::standardDuration);

    // A click dismisses the bar and shows the waiting message at once, with no wait, while the bar
    // stays visible.
    QTest::mouseClick(bar, Qt::LeftButton);
    QCOMPARE(bar->text(), u"Second"_qs);
    QVERIFY(bar->isVisible());
    // The brief message waits behind "Second" and, once that is dismissed, shows with the brief
    // duration instead of the standard one.
    f.controller()._showSnackBar(u"Copied"_qs, VpnHomePageState::SnackBarLength::brief);
    QTRY_COMPARE(screen.snackBars().waiting(), 1);
    screen.snackBars().dismiss();
    QCOMPARE(bar->text(), u"Copied"_qs);
    QCOMPARE(screen.snackBars().currentDuration(), SnackBarQueue::briefDuration);
    screen.snackBars().dismiss();
    // Dismissing with nothing waiting hides the bar.
    QVERIFY(!bar->isVisible());
}

void TestHomeScreen::outsideTextIsNeverMarkup_data()
{
    QTest::addColumn<int>("tab");
    // One row per tab, so the labels of each tab are checked while the markup is on screen.
    QTest::newRow("VPN") << VpnHomePageState::vpnTab;
    QTest::newRow("Devices") << VpnHomePageState::devicesTab;
    QTest::newRow("Logs") << VpnHomePageState::logsTab;
    QTest::newRow("Config") << VpnHomePageState::configTab;
}

void TestHomeScreen::outsideTextIsNeverMarkup()
{
    QFETCH(int, tab);
    // The document names the site; the service says the status word; a
    // message quotes both.
    HomeFixture::storeConfiguration(markup);
    ScreenFixture f;
    f.home.scriptHealthyService(markup);
    HomeScreen& screen = f.showReady();
    auto* tabBar = f.find<PillTabBar>(u"homeTabBar"_qs);
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(tab).center().toPoint());
    QTRY_VERIFY(!screen.pages().isSliding());
    // Waits until the status word holds the markup, so the labels are checked only after it has
    // reached the screen.
    QTRY_VERIFY(f.controller().statusWord().contains(u"img"_qs));
    f.controller()._showSnackBar(u"Connected to "_qs + markup);
    QTRY_VERIFY(f.find<SnackBar>(u"snackBar"_qs)->isVisible());
    verifyPlainLabels(*f.window);
    // The snack bar's text still ends with the markup unchanged, so plain text here means shown
    // literally, not stripped.
    QVERIFY(f.find<QLabel>(u"snackBarText"_qs)->text().endsWith(markup));

    // The error panel quotes what the install command said.
    ScreenFixture failing;
    // A second fixture fails at start-up and sets the install command's stderr to the markup, so
    // the error panel quotes it.
    failing.home.service.setReply(u"/status"_qs, ScriptedReply::drop());
    failing.home.standIns.set("STANDIN_INSTALL_EXIT", "1");
    failing.home.standIns.set("STANDIN_STDERR", markup.toUtf8());
    HomeScreen& failed = failing.show();
    failing.controller().start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.body(), Body::error, 10000);
    QVERIFY(failing.find<QLabel>(u"initializationError"_qs)->text().contains(markup));
    verifyPlainLabels(*failing.window);
}

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
