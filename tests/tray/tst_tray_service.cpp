#include "support/await_task.h"
#include "support/private_dbus_session.h"
#include "support/recording_window_control.h"
#include "support/scripted_tray_icon.h"
#include "support/test_notification_server.h"

#include "platform/dbus_notifications.h"
#include "services/tray_service.h"

#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;
using State = TrayService::State;
using Type = TrayMenuEntry::Type;

Q_DECLARE_METATYPE(halvex::TrayService::State)

namespace {

TrayMenuEntry entry(const char* key, const QString& label, bool enabled)
{
    return {QString::fromLatin1(key), Type::Normal, label, enabled};
}

// One tray service with everything it talks to: the real notification path
// over a private bus, the real window, and a scripted tray.
struct TrayFixture
{
    test::PrivateDBusSession bus;
    std::unique_ptr<test::TestNotificationServer> server;
    test::ScriptedTrayIcon icon;
    DBusNotifications notifications;
    test::RecordingWindowControl window;
    QStringList log;
    QStringList actions;
    std::unique_ptr<TrayService> tray;

    explicit TrayFixture(State initial = {}, bool withServer = true)
        : notifications(bus.connect(u"tray-client"_qs))
    {
        if (withServer) {
            server = std::make_unique<test::TestNotificationServer>(bus.connect(u"tray-server"_qs));
        }
        TrayService::Actions callbacks;
        callbacks.connect = [this]() -> QCoro::Task<void> {
            actions << u"connect"_qs;
            co_return;
        };
        callbacks.disconnect = [this]() -> QCoro::Task<void> {
            actions << u"disconnect"_qs;
            co_return;
        };
        callbacks.showWindow = [this]() -> QCoro::Task<void> {
            actions << u"showWindow"_qs;
            co_await tray->showWindow();
        };
        callbacks.quit = [this]() -> QCoro::Task<void> {
            actions << u"quit"_qs;
            co_await tray->quitApp();
        };
        callbacks.log = [this](const QString& line) {
            log << line;
        };
        tray = std::make_unique<TrayService>(icon, notifications, window, callbacks, initial);
        tray->setInitializeDelay(0ms);
    }
};

} // namespace

class TestTrayService final : public QObject
{
    Q_OBJECT

private slots:
    void menuAndToolTip_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QList<TrayMenuEntry>>("menu");
        QTest::addColumn<QString>("toolTip");

        const TrayMenuEntry separator = TrayMenuEntry::separator();
        const TrayMenuEntry show = entry("show_window", u"Show Window"_qs, true);
        const TrayMenuEntry quit = entry("quit", u"Quit"_qs, true);
        const auto status = [](const char* word) {
            return entry("status", u"Status: "_qs + QString::fromLatin1(word), false);
        };

        QTest::newRow("disconnected with site") << State{true, false, false, u"home"_qs, u"Disconnected"_qs}
                                                << QList<TrayMenuEntry>{status("Disconnected"),
                                                                        entry("site", u"Site: home"_qs, false),
                                                                        separator,
                                                                        entry("toggle_connection", u"Connect"_qs, true),
                                                                        separator,
                                                                        show,
                                                                        quit}
                                                << u"Halvex Cloud - Disconnected (home)"_qs;
        QTest::newRow("connecting") << State{true, false, true, QString(), u"Connecting"_qs}
                                    << QList<TrayMenuEntry>{status("Connecting"),
                                                            separator,
                                                            entry("toggle_connection", u"Connecting..."_qs, false),
                                                            separator,
                                                            show,
                                                            quit}
                                    << u"Halvex Cloud - Connecting"_qs;
        QTest::newRow("connected") << State{true, true, false, u"home"_qs, u"Connected"_qs}
                                   << QList<TrayMenuEntry>{status("Connected"),
                                                           entry("site", u"Site: home"_qs, false),
                                                           separator,
                                                           entry("toggle_connection", u"Disconnect"_qs, true),
                                                           separator,
                                                           show,
                                                           quit}
                                   << u"Halvex Cloud - Connected (home)"_qs;
        QTest::newRow("disconnecting") << State{true, true, true, QString(), u"Disconnecting"_qs}
                                       << QList<TrayMenuEntry>{status("Disconnecting"),
                                                               separator,
                                                               entry(
                                                                   "toggle_connection", u"Disconnecting..."_qs, false),
                                                               separator,
                                                               show,
                                                               quit}
                                       << u"Halvex Cloud - Disconnecting"_qs;
        QTest::newRow("error") << State{true, false, false, QString(), u"Error"_qs}
                               << QList<TrayMenuEntry>{status("Error"),
                                                       separator,
                                                       entry("toggle_connection", u"Connect"_qs, true),
                                                       separator,
                                                       show,
                                                       quit}
                               << u"Halvex Cloud - Error"_qs;
        QTest::newRow("no configuration")
            << State{false, false, false, QString(), u"Disconnected"_qs}
            << QList<TrayMenuEntry>{status("Disconnected"),
                                    separator,
                                    entry("no_config", u"No configuration loaded"_qs, false),
                                    separator,
                                    show,
                                    quit}
            << u"Halvex Cloud - Disconnected"_qs;
    }

    void menuAndToolTip()
    {
        QFETCH(State, state);
        QFETCH(QList<TrayMenuEntry>, menu);
        QFETCH(QString, toolTip);
        QCOMPARE(TrayService::menuEntries(state), menu);
        QCOMPARE(TrayService::toolTip(state), toolTip);
    }

    void initializeInstallsIconAndMenu()
    {
        TrayFixture f(State{true, false, false, u"home"_qs, u"Disconnected"_qs});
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
        TrayFixture f(State{true, false, false, u"home"_qs, u"Disconnected"_qs});
        f.icon.available = false;
        test::awaitTask(f.tray->initialize());
        QVERIFY(!f.tray->iconShown());
        QVERIFY(f.icon.menus.isEmpty());

        f.icon.setAvailable(true);
        QTRY_COMPARE(f.icon.menus.size(), 1);
        QVERIFY(f.tray->iconShown());
        QCOMPARE(f.icon.iconInstalls, 1);
        QCOMPARE(f.log.last(), u"System tray initialized"_qs);

        f.icon.setAvailable(false);
        QVERIFY(!f.tray->iconShown());
        f.icon.setAvailable(true);
        QTRY_COMPARE(f.icon.menus.size(), 2);
        QCOMPARE(f.icon.iconInstalls, 2);
    }

    void withoutTrayOrNotificationServerTheFailuresAreLogged()
    {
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
        f.tray->updateState(State{true, true, false, QString(), u"Connected"_qs});
        QTRY_VERIFY(f.log.contains(u"Failed to update tray icon: Exception: No system tray is available"_qs));
        QTRY_VERIFY(f.log.filter(u"Failed to show notification: "_qs).size() == 1 ||
                    f.log.filter(u"Failed to initialize notifications: "_qs).size() == 1);
        QCOMPARE(f.icon.menus.size(), 1);
    }

    void notifiesOnlyWhenConnectedChanges()
    {
        TrayFixture f(State{true, false, false, u"home"_qs, u"Disconnected"_qs});
        test::awaitTask(f.tray->initialize());
        const int menusAfterStart = f.icon.menus.size();

        f.tray->updateState(State{true, false, true, u"home"_qs, u"Connecting"_qs});
        QTRY_COMPARE(f.icon.toolTips.size(), 1);
        QCOMPARE(f.icon.toolTips.last(), u"Halvex Cloud - Connecting (home)"_qs);

        // The body names the site held before this update.
        f.tray->updateState(State{true, true, false, u"office"_qs, u"Connected"_qs});
        QTRY_COMPARE(f.server->shown().size(), 1);
        QCOMPARE(f.server->shown()[0].summary, u"VPN Connected"_qs);
        QCOMPARE(f.server->shown()[0].body, u"Connected to home"_qs);

        // Same state: nothing redrawn.
        const int installs = f.icon.iconInstalls;
        f.tray->updateState(State{true, true, false, u"office"_qs, u"Connected"_qs});
        QTest::qWait(50);
        QCOMPARE(f.icon.iconInstalls, installs);

        f.tray->updateState(State{true, false, false, u"office"_qs, u"Error"_qs});
        QTRY_COMPARE(f.server->shown().size(), 2);
        QCOMPARE(f.server->shown()[1].summary, u"VPN Disconnected"_qs);
        QCOMPARE(f.server->shown()[1].body, u"VPN connection closed"_qs);

        // A status word change alone does not notify.
        f.tray->updateState(State{true, false, true, u"office"_qs, u"Connecting"_qs});
        f.tray->updateState(State{true, false, false, u"office"_qs, u"Error"_qs});
        QTRY_COMPARE(f.icon.toolTips.last(), u"Halvex Cloud - Error (office)"_qs);
        QTest::qWait(50);
        QCOMPARE(f.server->shown().size(), 2);
        QCOMPARE(f.icon.menus.size(), menusAfterStart + 5);
        QVERIFY(f.log.contains(u"NOTIFICATION: VPN Connected - Connected to home"_qs));
        QVERIFY(f.log.contains(u"Notification shown: VPN Connected"_qs));
    }

    void clickingANotificationBringsTheWindow()
    {
        TrayFixture f(State{true, false, false, QString(), u"Disconnected"_qs});
        test::awaitTask(f.tray->initialize());
        f.window.minimize();
        f.tray->updateState(State{true, true, false, QString(), u"Connected"_qs});
        QTRY_COMPARE(f.server->shown().size(), 1);
        QCOMPARE(f.server->shown()[0].body, u"VPN connection established"_qs);
        // The server has the notification before the app has its id back.
        QTRY_VERIFY(f.log.contains(u"Notification shown: VPN Connected"_qs));

        f.server->invokeDefaultAction(f.server->shown()[0].id);
        QTRY_VERIFY(f.actions.contains(u"showWindow"_qs));
        QTRY_VERIFY(f.window.isVisible());
        QVERIFY(!f.window.isMinimized());
        QVERIFY(f.log.contains(u"Notification clicked: VPN Connected"_qs));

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
        QTest::newRow("disabled status entry") << false << u"status"_qs << QStringList();
        QTest::newRow("not in the installed menu") << false << u"no_config"_qs << QStringList();
    }

    void menuClicksAreDispatchedByKey()
    {
        QFETCH(bool, connected);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);

        TrayFixture f(State{true, connected, false, QString(), connected ? u"Connected"_qs : u"Disconnected"_qs});
        test::awaitTask(f.tray->updateTrayMenu());
        f.tray->handleMenuItemKey(key);
        QCOMPARE(f.actions, expected);
        QCOMPARE(f.window.destroyCount(), key == u"quit" ? 1 : 0);
    }
};

QTEST_MAIN(TestTrayService)
#include "tst_tray_service.moc"
