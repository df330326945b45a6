// The Devices tab over the real controller (scriptable loopback service), a
// real nats-server answering the device list, the real ping runner and the
// real clipboard (offscreen).
#include "controller/home_fixture.h"
#include "support/nats_server_fixture.h"

#include "platform/gui/qt_clipboard.h"
#include "platform/linux/linux_ping_runner.h"
#include "screens/devices/device_card_delegate.h"
#include "screens/devices/device_list_view.h"
#include "screens/devices/devices_tab.h"
#include "screens/devices/public_device_list.h"
#include "screens/home/tab_pages.h"
#include "services/tessarine_service.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;
using test::NatsServerFixture;

namespace {

Json device(const QString& ip, const QString& name)
{
    return Json{{"ip", ip.toStdString()}, {"name", name.toStdString()}};
}

// Holds everything one Devices tab test needs. Members are destroyed in reverse order of
// declaration, so `tab` is destroyed first, before the page, ping runner and clipboard that its
// context refers to.
struct TabFixture
{
    test::HomeFixture home;
    NatsServerFixture nats;
    // Created only when the NATS server runs. Otherwise it stays null and `ready()` is false, so
    // each test's `QVERIFY(f.ready())` stops before the pointer is used.
    std::unique_ptr<test::NatsResponder> responder;
    LinuxPingRunner pingRunner;
    QtClipboard clipboard;
    std::unique_ptr<DevicesTab> tab;
    // The configuration text this fixture writes to the config store when it is constructed.
    QString document;

    TabFixture()
    {
        if (nats.isRunning()) {
            responder = std::make_unique<test::NatsResponder>(nats.port(), TessarineService::devicesSubject);
        }
        // One loopback lighthouse host, plus an API key and device name taken from the NATS
        // fixture's device credentials, so the tab's device-list fetch uses credentials that the
        // test server was started with.
        document = QString::fromStdString(Json{
            {"pki", {{"ca", "CA"}}},
            {"static_host_map", {{"home.example.net", Json::array()}}},
            {"lighthouse", {{"hosts", {"127.0.0.1"}}}},
            {"tsrn_api_key", NatsServerFixture::devicePassword},
            {"tsrn_device_name",
             NatsServerFixture::deviceUser}}.dump());
        // Written before any page or tab exists, so both start from this stored configuration.
        ConfigService::updateConfigDirectly(document);
    }

    bool ready() const { return responder && responder->isReady(); }

    // The controller starts with the tunnel already up.
    bool startConnected()
    {
        // The loopback service is scripted to report "connected" and to log a handshake line
        // before the page is made. The method then waits up to 5 s for the page to see the tunnel
        // as up, and returns false on timeout.
        home.scriptHealthyService(u"connected"_qs);
        home.setServiceLog({test::handshakeLine()});
        home.makePage();
        return home.startReady() && QTest::qWaitFor([this] { return home.page->connected(); }, 5000);
    }

    DevicesTab& makeTab()
    {
        // Short limits keep each test fast: whole fetch 4 s, a ping every 20 ms with a 300 ms
        // timeout, and a tunnel poll every 100 ms. `natsFetch.port` points the fetch at the test
        // server.
        TabPageContext context{*home.page, pingRunner, &clipboard};
        context.natsFetch.port = nats.port();
        context.natsFetch.wholeFetchLimit = 4s;
        context.ping.interval = 20ms;
        context.ping.timeout = 300ms;
        context.timings.tunnelPollPeriod = 100ms;
        tab = std::make_unique<DevicesTab>(context);
        // Shown at a fixed size so the list view lays out real card geometry, which `click()` and
        // the keyboard tests rely on.
        tab->resize(450, 600);
        tab->show();
        return *tab;
    }

    // Null while the tab shows the connect card instead of a list.
    PublicDeviceList* list() const { return tab->deviceList(); }

    bool listShown() const
    {
        // Waits up to 10 s for a list to exist and to leave its loading state; returns false on
        // timeout.
        return QTest::qWaitFor([this] { return list() && !list()->state().loading(); }, 10000);
    }

    // Clicks a part of the card in `row`, found from the card's own geometry.
    void click(int row, QPointF (*where)(const DeviceCardLayout&)) const
    {
        DeviceListView& view = list()->listView();
        const QModelIndex index = view.model()->index(row, 0);
        const QRect rect = view.visualRect(index);
        // Asks the view's own delegate for the layout of this row's visual rect, so the click
        // lands where the card is actually drawn. The point is in viewport coordinates, which is
        // why the click goes to `viewport()`.
        const DeviceCardLayout layout = view.delegate().layoutFor(index, rect);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, where(layout).toPoint());
    }
};

// Where the switch sits on a card that has one.
QPointF trailingEnd(const DeviceCardLayout& layout)
{
    // x is the middle of the trailing slot: the card's right edge minus the padding minus half the
    // trailing width. For example, a right edge of 400, padding 12 and trailing width 40 give 400
    // - 12 - 20 = 368. y is the card's vertical centre.
    return {layout.card.right() - DeviceCardLayout::padding - DeviceCardLayout::trailingWidth / 2.0,
            layout.card.center().y()};
}

QPointF titleCentre(const DeviceCardLayout& layout)
{
    // The title is outside the switch, so a click here is a tap that copies the address.
    return layout.title.center();
}

} // namespace

class TestDevicesTab final : public QObject
{
    Q_OBJECT

private slots:
    // Without a connected tunnel the tab makes no list and shows the connect card.
    void notConnectedShowsTheConnectCard()
    {
        TabFixture f;
        QVERIFY(f.ready());
        f.home.makePage();
        QVERIFY(f.home.startReady());
        QVERIFY(!f.home.page->connected());
        f.makeTab();
        QVERIFY(!f.list());
        QVERIFY(f.tab->findChild<QWidget*>(u"devicesConnectCard"_qs)->isVisible());
        // Waiting 200 ms before counting proves that no device-list request was sent at all, not
        // merely that one was slow.
        QTest::qWait(200);
        QCOMPARE(f.responder->requestCount(), 0);
    }

    // Allowing a device stores the whole map and raises the controller's
    // reconnect banner; a tap copies the address and says so.
    void switchAndTap()
    {
        TabFixture f;
        QVERIFY(f.ready());
        // Row 0 is HALVEX (no switch) and row 1 is laptop.
        f.responder->answerWith(QByteArray::fromStdString(
            Json::array({device(u"127.0.0.2"_qs, u"HALVEX"_qs), device(u"127.0.0.3"_qs, u"laptop"_qs)}).dump()));
        QVERIFY(f.startConnected());
        f.makeTab();
        QVERIFY(f.listShown());
        QCOMPARE(f.list()->listView().model()->rowCount(), 2);
        QVERIFY(!f.home.page->showsReconnectBanner());

        // Switching laptop stores every listed name, not just laptop's. HALVEX is saved as blocked
        // beside it.
        f.click(1, &trailingEnd);
        QVERIFY(ConfigService::loadAllowedDevices().isAllowed(u"laptop"_qs));
        QCOMPARE(ConfigService::loadAllowedDevices().entries(),
                 (QList<AllowedDevices::Entry>{{u"HALVEX"_qs, false}, {u"laptop"_qs, true}}));
        // The banner is raised asynchronously after the store, hence the polling check.
        QTRY_VERIFY(f.home.page->showsReconnectBanner());

        // HALVEX has no switch: a press there is a tap.
        f.click(0, &trailingEnd);
        QVERIFY(!ConfigService::loadAllowedDevices().isAllowed(u"HALVEX"_qs));
        // The copy is both shown as a snackbar and recorded as a brief one.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"127.0.0.2"_qs);
        QTRY_VERIFY(f.home.snackBars.contains(u"IP copied: 127.0.0.2"_qs));
        QVERIFY(f.home.briefSnackBars.contains(u"IP copied: 127.0.0.2"_qs));

        f.click(1, &titleCentre);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"127.0.0.3"_qs);
    }

    // Without a mouse: Tab lands on the first card, the arrows move, Space
    // works the focused card's switch and Enter or Ctrl+C copies its
    // address. Assistive technology reads each card as it shows and works
    // it through the card's actions.
    void keysAndAssistiveTechnology()
    {
        TabFixture f;
        QVERIFY(f.ready());
        // The third entry has an address but no name, which gives the "Unknown Device" card.
        f.responder->answerWith(QByteArray::fromStdString(Json::array({device(u"127.0.0.2"_qs, u"HALVEX"_qs),
                                                                       device(u"127.0.0.3"_qs, u"laptop"_qs),
                                                                       Json{{"ip", "127.0.0.4"}}})
                                                              .dump()));
        QVERIFY(f.startConnected());
        f.makeTab();
        QVERIFY(f.listShown());
        DeviceListView& view = f.list()->listView();
        // Keyboard focus and key clicks need the window to be active.
        f.tab->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.tab.get()));
        // Tab comes to the cards from the refresh icon above them.
        QWidget* refresh = f.tab->findChild<QWidget*>(u"devicesRefresh"_qs);
        refresh->setFocus(Qt::TabFocusReason);
        QTest::keyClick(refresh, Qt::Key_Tab);
        QTRY_VERIFY(view.hasFocus());
        QCOMPARE(view.currentIndex().row(), 0);

        // The server's card has no switch: Space changes nothing.
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(!ConfigService::loadAllowedDevices().isAllowed(u"HALVEX"_qs));
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1);
        // Space on row 1 switches laptop to allowed.
        QTest::keyClick(&view, Qt::Key_Space);
        QTRY_VERIFY(ConfigService::loadAllowedDevices().isAllowed(u"laptop"_qs));
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"127.0.0.3"_qs);
        QTRY_VERIFY(f.home.briefSnackBars.contains(u"IP copied: 127.0.0.3"_qs));
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"127.0.0.2"_qs);
        // A card without a name has a switch nobody can work.
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.currentIndex().row(), 2);
        QTest::keyClick(&view, Qt::Key_Space);
        // Still two entries (HALVEX and laptop): Space on the unnamed card added nothing to the
        // map.
        QCOMPARE(ConfigService::loadAllowedDevices().entries().size(), 2);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface* laptop = list->child(1);
        QCOMPARE(laptop->role(), QAccessible::ListItem);
        QCOMPARE(laptop->text(QAccessible::Name), u"laptop, 127.0.0.3, allowed"_qs);
        QCOMPARE(list->indexOfChild(laptop), 1);
        QCOMPARE(laptop->parent(), list);
        QAccessibleActionInterface* actions = laptop->actionInterface();
        QVERIFY(actions);
        // An allowed device offers "Block". HALVEX, which has no switch, offers only the copy
        // action.
        QCOMPARE(actions->actionNames(), QStringList({u"Copy address"_qs, u"Block"_qs}));
        actions->doAction(u"Block"_qs);
        QTRY_VERIFY(!ConfigService::loadAllowedDevices().isAllowed(u"laptop"_qs));
        // The accessible name is rebuilt from current state, so after the block it ends in
        // "blocked".
        QCOMPARE(list->child(1)->text(QAccessible::Name), u"laptop, 127.0.0.3, blocked"_qs);
        QCOMPARE(list->child(0)->text(QAccessible::Name), u"HALVEX, 127.0.0.2"_qs);
        QCOMPARE(list->child(0)->actionInterface()->actionNames(), QStringList{u"Copy address"_qs});
        QCOMPARE(list->child(2)->text(QAccessible::Name), u"Unknown Device, 127.0.0.4, blocked"_qs);
        // The focused card is the list's focused child.
        QVERIFY(list->child(2)->state().focused);
        // Row 2 is focused because End made it the current index.
        QCOMPARE(list->focusChild(), list->child(2));
        QVERIFY(!list->child(1)->state().focused);

        // The tunnel table changes a card's words.
        f.home.service.setReply(
            u"/tunnels"_qs,
            test::ScriptedReply::json(
                200,
                Json{{"data",
                      Json{{"tunnels",
                            Json::array({Json{{"vpnIp", "127.0.0.3"}, {"direct", false}, {"relays", {"127.0.0.2"}}}})}}
                          .dump()}}));
        QTRY_COMPARE(list->child(1)->text(QAccessible::Name), u"laptop, 127.0.0.3, Relayed via HALVEX, blocked"_qs);
    }

    // The connection going down discards the list with its state.
    void disconnectDiscardsTheList()
    {
        TabFixture f;
        QVERIFY(f.ready());
        f.responder->answerWith(QByteArray::fromStdString(Json::array({device(u"127.0.0.2"_qs, u"a"_qs)}).dump()));
        QVERIFY(f.startConnected());
        f.makeTab();
        QVERIFY(f.listShown());
        // A `QPointer` is used because the list can be deleted while the test still holds it; it
        // reads null once that happens.
        QPointer<PublicDeviceList> list = f.list();

        // Waits for the disconnect task itself to finish before checking the page and the tab.
        test::awaitTask(f.home.page->_disconnect());
        QTRY_VERIFY(!f.home.page->connected());
        QTRY_VERIFY(!list);
        QVERIFY(f.tab->findChild<QWidget*>(u"devicesConnectCard"_qs)->isVisible());
    }

    // Leaving the tab while the lighthouse is still answering: nothing is
    // shown or merged into the stored configuration.
    void leavingMidFetchDropsTheResult()
    {
        TabFixture f;
        QVERIFY(f.ready());
        // The answer is delayed 400 ms so the tab can be destroyed while the fetch is still
        // pending.
        f.responder->answerWith(QByteArray::fromStdString(Json::array({device(u"127.0.0.2"_qs, u"a"_qs)}).dump()),
                                400ms);
        QVERIFY(f.startConnected());
        // Snapshot taken before the tab exists; the stored text must still equal it after the
        // delayed answer would have landed.
        const std::optional<QString> stored = ConfigService::loadSavedConfig();
        f.makeTab();
        QTRY_COMPARE(f.responder->requestCount(), 1);
        f.tab.reset();
        // Twice the 400 ms delay, so the answer has had time to arrive and be dropped.
        QTest::qWait(800);
        QCOMPARE(ConfigService::loadSavedConfig(), stored);
    }

    void filterFieldPastTwentyDevices_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("field");
        // The filter field appears only past 20 devices: 20 shows none and 21 shows it.
        QTest::newRow("20 devices") << 20 << false;
        QTest::newRow("21 devices") << 21 << true;
    }

    void filterFieldPastTwentyDevices()
    {
        QFETCH(int, count);
        QFETCH(bool, field);
        TabFixture f;
        QVERIFY(f.ready());
        Json devices = Json::array();
        for (int i = 0; i < count; ++i) {
            Json entry = device(u"127.0.1."_qs + QString::number(i + 1), u"node-"_qs + QString::number(i));
            // Only node-7 has user "Ana". Typing "ANA" then leaves one row, so the filter matches
            // the user field regardless of case.
            entry["user"] = i == 7 ? "Ana" : "bob";
            devices.push_back(entry);
        }
        f.responder->answerWith(QByteArray::fromStdString(devices.dump()));
        QVERIFY(f.startConnected());
        f.makeTab();
        QVERIFY(f.listShown());
        auto* filter = f.tab->findChild<QLineEdit*>(u"devicesFilter"_qs);
        QCOMPARE(filter->isVisible(), field);
        if (!field) {
            return;
        }
        QTest::keyClicks(filter, u"ANA"_qs);
        QCOMPARE(f.list()->listView().model()->rowCount(), 1);
        filter->clear();
        QTest::keyClicks(filter, u"127.0.1.1"_qs);
        // 127.0.1.1 and 127.0.1.10 … 127.0.1.19
        QCOMPARE(f.list()->listView().model()->rowCount(), 11);
    }
};

// `QTEST_MAIN` creates the application object, which the widgets and the system clipboard used
// here need.
QTEST_MAIN(TestDevicesTab)
#include "tst_devices_tab.moc"
