/*
 * Tests TrayService against a fixture that wires it to a private D-Bus session with a test
 * notification server, a DBusNotifications client on that bus, a scripted tray icon and a
 * recording window. Every callback the service is given writes into the fixture's lists (actions,
 * log, copied), so each test drives the service through initialize, updateTrayMenu, updateState or
 * handleMenuItemKey and then compares what the icon, the notification server and those lists
 * recorded. The fixture sets a zero initialize delay and redraw interval, so changes draw on the
 * next event-loop turn; only the burst test puts the default redraw interval back.
 */
#include "support/await_task.h"
#include "support/private_dbus_session.h"
#include "support/recording_window_control.h"
#include "support/scripted_tray_icon.h"
#include "support/test_notification_server.h"

#include "platform/dbus_notifications.h"
#include "services/tray_service.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;
using State = TrayService::State;

// Lets TrayService::State be carried in a QVariant.
Q_DECLARE_METATYPE(halvex::TrayService::State)

namespace {

// Argument order: hasConfiguration, connected, connecting, site, status.
State state(bool hasConfiguration, bool connected, bool connecting, const QString& site, const QString& status)
{
    return State::of(hasConfiguration, connected, connecting, site, status);
}

// One tray service with everything it talks to: the real notification path
// over a private bus, the real window, and a scripted tray.
struct TrayFixture
{
    // Declared before notifications and server so it exists when their initializers connect to it,
    // and is destroyed after them.
    test::PrivateDBusSession bus;
    // Null when the fixture is built without a server; tests that pass withServer=false must not
    // touch it.
    std::unique_ptr<test::TestNotificationServer> server;
    test::ScriptedTrayIcon icon;
    DBusNotifications notifications;
    test::RecordingWindowControl window;
    QStringList log;
    QStringList actions;
    QStringList copied;
    // Declared last, so the service is destroyed before the icon, notifications and window it was
    // handed.
    std::unique_ptr<TrayService> tray;

    // The initial state defaults to an empty State; withServer=false leaves the bus with no
    // notification server at all.
    explicit TrayFixture(State initial = {}, bool withServer = true)
        : notifications(bus.connect(u"tray-client"_qs))
    {
        if (withServer) {
            server = std::make_unique<test::TestNotificationServer>(bus.connect(u"tray-server"_qs));
        }
        TrayService::Actions callbacks;
        // Callbacks capture this and run only after the constructor has set tray, so their uses of
        // tray are after it exists.
        callbacks.connect = [this]() -> QCoro::Task<void> {
            actions << u"connect"_qs;
            co_return;
        };
        callbacks.disconnect = [this]() -> QCoro::Task<void> {
            actions << u"disconnect"_qs;
            co_return;
        };
        // Goes on to the service's real showWindow, so a notification click reaches the recording
        // window.
        callbacks.showWindow = [this]() -> QCoro::Task<void> {
            actions << u"showWindow"_qs;
            co_await tray->showWindow();
        };
        // Goes on to quitApp, which the "quit" row of the menu test sees as one window destroy.
        callbacks.quit = [this]() -> QCoro::Task<void> {
            actions << u"quit"_qs;
            co_await tray->quitApp();
        };
        callbacks.log = [this](const QString& line) {
            log << line;
        };
        callbacks.copyText = [this](const QString& text) {
            copied << text;
        };
        callbacks.selectExitNode = [this](std::optional<QString> node) -> QCoro::Task<void> {
            // An empty optional is recorded as "exitNode:none".
            actions << u"exitNode:"_qs + node.value_or(u"none"_qs);
            co_return;
        };
        callbacks.reconnect = [this]() -> QCoro::Task<void> {
            actions << u"reconnect"_qs;
            co_return;
        };
        callbacks.showDevices = [this]() -> QCoro::Task<void> {
            actions << u"showDevices"_qs;
            co_return;
        };
        tray = std::make_unique<TrayService>(icon, notifications, window, callbacks, initial);
        tray->setInitializeDelay(0ms);
        tray->setRedrawInterval(0ms);
    }
};

} // namespace

class TestTrayService final : public QObject
{
    Q_OBJECT

private slots:
    void initializeInstallsIconAndMenu()
    {
        TrayFixture f(state(true, false, false, u"home"_qs, u"Disconnected"_qs));
        QVERIFY(f.bus.isRunning());
        test::awaitTask(f.tray->initialize());
        QVERIFY(f.tray->notificationsReady());
        QCOMPARE(f.icon.iconInstalls, 1);
        QCOMPARE(f.icon.menus.size(), 1);
        QVERIFY(f.icon.toolTips.isEmpty()); // the first change sets it
        QCOMPARE(f.log, (QStringList{u"Notifications initialized successfully"_qs, u"System tray initialized"_qs}));
    }

    // A panel that comes up after the app still gets the icon, and gets it
    // back after a restart of its own.
    void theIconShowsOnceATrayAppears()
    {
        TrayFixture f(state(true, false, false, u"home"_qs, u"Disconnected"_qs));
        // With no tray available, initialize finishes without installing an icon or a menu.
        f.icon.available = false;
        test::awaitTask(f.tray->initialize());
        QVERIFY(!f.tray->iconShown());
        QVERIFY(f.icon.menus.isEmpty());

        // Making the tray available installs the icon and the menu then, once each.
        f.icon.setAvailable(true);
        QTRY_COMPARE(f.icon.menus.size(), 1);
        QVERIFY(f.tray->iconShown());
        QCOMPARE(f.icon.iconInstalls, 1);
        QCOMPARE(f.log.last(), u"System tray initialized"_qs);

        // Losing and regaining the tray installs both again, so the counts reach 2.
        f.icon.setAvailable(false);
        QVERIFY(!f.tray->iconShown());
        f.icon.setAvailable(true);
        QTRY_COMPARE(f.icon.menus.size(), 2);
        QCOMPARE(f.icon.iconInstalls, 2);
    }

    void withoutTrayOrNotificationServerTheFailuresAreLogged()
    {
        // No notification server and an icon that fails: all three failures are logged, in this
        // order, and initialize still returns.
        TrayFixture f({}, false);
        f.icon.failIcon = true;
        test::awaitTask(f.tray->initialize());
        QVERIFY(!f.tray->notificationsReady());
        QVERIFY(f.icon.menus.isEmpty());
        QCOMPARE(f.log.size(), 3);
        QVERIFY(f.log[0].startsWith(u"Failed to initialize notifications: Exception: "));
        QCOMPARE(f.log[1], u"Failed to set tray icon: Exception: No system tray is available"_qs);
        QCOMPARE(f.log[2], u"Failed to initialize tray: Exception: No system tray is available"_qs);

        // A later change still tries, logs, and does not stop anything.
        f.log.clear();
        f.tray->updateState(state(true, true, false, QString(), u"Connected"_qs));
        QTRY_VERIFY(f.log.contains(u"Failed to update tray icon: Exception: No system tray is available"_qs));
        // Either attempt to show a notification fails, or the service retries its notification
        // setup and that fails; one of the two lines appears once.
        QTRY_VERIFY(f.log.filter(u"Failed to show notification: "_qs).size() == 1 ||
                    f.log.filter(u"Failed to initialize notifications: "_qs).size() == 1);
        // The update records a menu even though setting the icon keeps failing.
        QCOMPARE(f.icon.menus.size(), 1);
    }

    void notifiesOnlyWhenConnectedChanges()
    {
        TrayFixture f(state(true, false, false, u"home"_qs, u"Disconnected"_qs));
        test::awaitTask(f.tray->initialize());
        const int menusAfterStart = f.icon.menus.size();

        f.tray->updateState(state(true, false, true, u"home"_qs, u"Connecting"_qs));
        QTRY_COMPARE(f.icon.toolTips.size(), 1);
        // The tooltip reads "Halvex Cloud: " followed by the status, with an ellipsis while
        // connecting.
        QCOMPARE(f.icon.toolTips.last(), u"Halvex Cloud: Connecting…"_qs);

        // The body names the site held before this update.
        f.tray->updateState(state(true, true, false, u"office"_qs, u"Connected"_qs));
        QTRY_COMPARE(f.server->shown().size(), 1);
        QCOMPARE(f.server->shown()[0].summary, u"VPN Connected"_qs);
        QCOMPARE(f.server->shown()[0].body, u"Connected to home"_qs);

        // Same state: nothing redrawn.
        const int installs = f.icon.iconInstalls;
        f.tray->updateState(state(true, true, false, u"office"_qs, u"Connected"_qs));
        QTest::qWait(50);
        QCOMPARE(f.icon.iconInstalls, installs);

        // A change from connected to not connected notifies, whatever the new status word is.
        f.tray->updateState(state(true, false, false, u"office"_qs, u"Error"_qs));
        QTRY_COMPARE(f.server->shown().size(), 2);
        QCOMPARE(f.server->shown()[1].summary, u"VPN Disconnected"_qs);
        QCOMPARE(f.server->shown()[1].body, u"VPN connection closed"_qs);

        // A status word change alone does not notify.
        f.tray->updateState(state(true, false, true, u"office"_qs, u"Connecting"_qs));
        f.tray->updateState(state(true, false, false, u"office"_qs, u"Error"_qs));
        QTRY_COMPARE(f.icon.toolTips.last(), u"Halvex Cloud: Error"_qs);
        QTest::qWait(50);
        QCOMPARE(f.server->shown().size(), 2);
        // Six updates, one of them identical to the state before, give five new menus.
        QCOMPARE(f.icon.menus.size(), menusAfterStart + 5);
        QVERIFY(f.log.contains(u"NOTIFICATION: VPN Connected - Connected to home"_qs));
        QVERIFY(f.log.contains(u"Notification shown: VPN Connected"_qs));
    }

    void clickingANotificationBringsTheWindow()
    {
        // With no site the body falls back to "VPN connection established" rather than "Connected
        // to <site>".
        TrayFixture f(state(true, false, false, QString(), u"Disconnected"_qs));
        test::awaitTask(f.tray->initialize());
        // Minimized first, so the click must both show and restore the window.
        f.window.minimize();
        f.tray->updateState(state(true, true, false, QString(), u"Connected"_qs));
        QTRY_COMPARE(f.server->shown().size(), 1);
        QCOMPARE(f.server->shown()[0].body, u"VPN connection established"_qs);
        // The server has the notification before the app has its id back.
        QTRY_VERIFY(f.log.contains(u"Notification shown: VPN Connected"_qs));

        f.server->invokeDefaultAction(f.server->shown()[0].id);
        QTRY_VERIFY(f.actions.contains(u"showWindow"_qs));
        QTRY_VERIFY(f.window.isVisible());
        QVERIFY(!f.window.isMinimized());
        QVERIFY(f.log.contains(u"Notification clicked: VPN Connected"_qs));

        // Close reason 1 is "expired" in the desktop Notifications spec, and the log names it so.
        f.server->close(f.server->shown()[0].id, 1);
        QTRY_VERIFY(f.log.contains(u"Notification closed: VPN Connected - expired"_qs));
    }

    void menuClicksAreDispatchedByKey_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("connect") << false << u"toggle_connection"_qs << QStringList{u"connect"_qs};
        QTest::newRow("disconnect") << true << u"toggle_connection"_qs << QStringList{u"disconnect"_qs};
        QTest::newRow("show window") << false << u"show_window"_qs << QStringList{u"showWindow"_qs};
        QTest::newRow("quit") << false << u"quit"_qs << QStringList{u"quit"_qs};
        // The status entry is disabled and "no_config" is not in the menu for a configured state,
        // so neither dispatches anything.
        QTest::newRow("disabled status entry") << false << u"status"_qs << QStringList();
        QTest::newRow("not in the installed menu") << false << u"no_config"_qs << QStringList();
    }

    void menuClicksAreDispatchedByKey()
    {
        QFETCH(bool, connected);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);

        TrayFixture f(state(true, connected, false, QString(), connected ? u"Connected"_qs : u"Disconnected"_qs));
        // Only the menu is installed, without initialize, so key lookup has a menu to check
        // against.
        test::awaitTask(f.tray->updateTrayMenu());
        f.tray->handleMenuItemKey(key);
        QCOMPARE(f.actions, expected);
        // Only "quit" destroys the window, once, through quitApp.
        QCOMPARE(f.window.destroyCount(), key == u"quit" ? 1 : 0);
    }

    void theNetworkEntriesCopyAndSaySo()
    {
        State s = state(true, true, false, u"home"_qs, u"Connected"_qs);
        s.deviceAddress = u"10.42.0.2"_qs;
        s.devices = {{u"alpha"_qs, u"10.42.0.11"_qs, true}};
        TrayFixture f(s);
        test::awaitTask(f.tray->initialize());

        f.tray->handleMenuItemKey(u"this_device"_qs);
        QTRY_COMPARE(f.server->shown().size(), 1);
        QCOMPARE(f.copied, QStringList{u"10.42.0.2"_qs});
        QCOMPARE(f.server->shown()[0].summary, u"Address copied"_qs);
        QCOMPARE(f.server->shown()[0].body, u"This device: 10.42.0.2"_qs);

        f.tray->handleMenuItemKey(u"device:10.42.0.11"_qs);
        QTRY_COMPARE(f.server->shown().size(), 2);
        QCOMPARE(f.copied.last(), u"10.42.0.11"_qs);
        // The body is the device's menu label, name and address separated by two spaces.
        QCOMPARE(f.server->shown()[1].body, u"alpha  10.42.0.11"_qs);

        // A device the installed menu does not list copies nothing.
        f.tray->handleMenuItemKey(u"device:10.42.0.99"_qs);
        QCOMPARE(f.copied.size(), 2);
    }

    void moreDevicesOpensTheApp()
    {
        State s = state(true, true, false, QString(), u"Connected"_qs);
        // Twenty devices, with which the installed menu holds a "devices_more" entry that the
        // click below finds.
        for (int i = 0; i < 20; ++i) {
            s.devices.append({u"d%1"_qs.arg(i), u"10.42.1.%1"_qs.arg(i), false});
        }
        TrayFixture f(s);
        test::awaitTask(f.tray->updateTrayMenu());
        f.tray->handleMenuItemKey(u"devices_more"_qs);
        QCOMPARE(f.actions, QStringList{u"showDevices"_qs});
    }

    void choosingAnExitNode_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("body");

        QTest::newRow("disconnected: only the setting")
            << false << u"exit_node:10.42.0.11"_qs << QStringList{u"exitNode:10.42.0.11"_qs} << QString();
        QTest::newRow("connected: the notification offers to reconnect")
            << true << u"exit_node:10.42.0.11"_qs << QStringList{u"exitNode:10.42.0.11"_qs, u"reconnect"_qs}
            << u"Reconnect to route your traffic through 10.42.0.11."_qs;
        QTest::newRow("connected: back to none")
            << true << u"exit_node_none"_qs << QStringList{u"exitNode:none"_qs, u"reconnect"_qs}
            << u"Reconnect to stop routing your traffic through an exit node."_qs;
        QTest::newRow("the node already chosen") << true << u"exit_node:10.42.0.50"_qs << QStringList() << QString();
    }

    void choosingAnExitNode()
    {
        QFETCH(bool, connected);
        QFETCH(QString, key);
        QFETCH(QStringList, actions);
        QFETCH(QString, body);

        State s = state(true, connected, false, QString(), connected ? u"Connected"_qs : u"Disconnected"_qs);
        s.exitNodes = {u"10.42.0.11"_qs, u"10.42.0.50"_qs};
        s.exitNode = key == u"exit_node_none" ? std::optional<QString>(u"10.42.0.11"_qs) : u"10.42.0.50"_qs;
        TrayFixture f(s);
        test::awaitTask(f.tray->initialize());
        f.tray->handleMenuItemKey(key);
        // An empty body means no notification is expected; after 100 ms the server must still have
        // none.
        if (body.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(f.server->shown().isEmpty());
            QCOMPARE(f.actions, actions);
            return;
        }
        QTRY_COMPARE(f.server->shown().size(), 1);
        const test::TestNotificationServer::Shown shown = f.server->shown()[0];
        QCOMPARE(shown.summary, u"Exit node changed"_qs);
        QCOMPARE(shown.body, body);
        // Notification actions come as id/label pairs: "default" labelled Open and "action"
        // labelled Reconnect.
        QCOMPARE(shown.actions, (QStringList{u"default"_qs, u"Open"_qs, u"action"_qs, u"Reconnect"_qs}));
        QTRY_VERIFY(f.log.contains(u"Notification shown: Exit node changed"_qs));
        // Pressing the notification's button reconnects; nothing else does.
        QCOMPARE(f.actions, actions.first(1));
        // Invoking the "action" id runs the reconnect callback.
        f.server->invokeAction(shown.id, u"action"_qs);
        QTRY_COMPARE(f.actions, actions);
    }

    // A panel re-reads the whole menu on every change: changes in a burst
    // are drawn together, the last state winning.
    void aBurstOfChangesIsDrawnAtMostTwiceASecond()
    {
        TrayFixture f(state(true, false, false, QString(), u"Disconnected"_qs));
        // The default interval replaces the fixture's zero, so redraws are spaced out.
        f.tray->setRedrawInterval(TrayService::defaultRedrawInterval);
        test::awaitTask(f.tray->initialize());
        const int menus = f.icon.menus.size();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 30; ++i) {
            State s = state(true, false, false, QString(), u"Disconnected"_qs);
            s.devices = {{u"d"_qs, u"10.42.0.%1"_qs.arg(i), false}};
            f.tray->updateState(s);
        }
        // The first of the 30 updates draws at once; the other 29 wait.
        QCOMPARE(f.icon.menus.size(), menus + 1);
        // The waiting updates are drawn together as one more menu, no sooner than 400 ms after the
        // burst began.
        QTRY_COMPARE(f.icon.menus.size(), menus + 2);
        QVERIFY(clock.elapsed() >= 400);
        // Another 600 ms brings no third draw, so the 29 updates cost a single redraw.
        QTest::qWait(600);
        QCOMPARE(f.icon.menus.size(), menus + 2);
        const auto devices = std::find_if(f.icon.menus.last().cbegin(),
                                          f.icon.menus.last().cend(),
                                          [](const TrayMenuEntry& entry) { return entry.key == u"devices"; });
        QVERIFY(devices != f.icon.menus.last().cend());
        // The drawn menu holds the last state, i = 29, so its device key is device:10.42.0.29.
        QCOMPARE(devices->children.first().key, u"device:10.42.0.29"_qs);
    }
};

QTEST_MAIN(TestTrayService)
#include "tst_tray_service.moc"
