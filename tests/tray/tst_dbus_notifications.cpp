// The real D-Bus path of the notifications, on a private session bus with a
// small notification server of the test's own.
#include "core/errors.h"
#include "support/await_task.h"
#include "support/private_dbus_session.h"
#include "support/test_notification_server.h"

#include "platform/dbus_notifications.h"

#include <QCoroTask>
#include <QTest>

using namespace halvex;

// Each test gets a private session bus of its own and is skipped when that bus cannot run; cleanup
// ends it.
class TestDBusNotifications final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::PrivateDBusSession> m_bus;

private slots:
    void init()
    {
        m_bus = std::make_unique<test::PrivateDBusSession>();
        if (!m_bus->isRunning()) {
            QSKIP(qPrintable(m_bus->error()));
        }
    }

    void cleanup() { m_bus.reset(); }

    void setUpFailsWithoutAServer()
    {
        // Nothing answers as a notification server on this bus, so setUp must throw, and with a
        // message.
        DBusNotifications notifications(m_bus->connect(u"client"_qs));
        try {
            test::awaitTask(notifications.setUp(u"Halvex Cloud"_qs));
            QFAIL("set up without a notification server");
        } catch (const Exception& e) {
            QVERIFY(!e.message().isEmpty());
        }
        // Showing without a server fails too, and nothing hangs.
        QVERIFY_THROWS_EXCEPTION(Exception, test::awaitTask(notifications.show(u"t"_qs, u"b"_qs, {})));
    }

    void showClickAndClose()
    {
        // The server has its own connection and must hold its name before the client's setUp looks
        // for it.
        test::TestNotificationServer server(m_bus->connect(u"server"_qs));
        QVERIFY(server.isRegistered());
        DBusNotifications notifications(m_bus->connect(u"client"_qs));
        test::awaitTask(notifications.setUp(u"Halvex Cloud"_qs));

        QStringList events;
        // Each reaction appends to one list, so the test checks both which events came and their
        // order.
        DesktopNotifications::Reactions reactions;
        reactions.shown = [&events] {
            events << u"shown"_qs;
        };
        reactions.clicked = [&events] {
            events << u"clicked"_qs;
        };
        reactions.closed = [&events](const QString& reason) {
            events << u"closed: " + reason;
        };
        test::awaitTask(notifications.show(u"VPN Connected"_qs, u"Connected to home"_qs, reactions));

        QCOMPARE(server.shown().size(), 1);
        const test::TestNotificationServer::Shown shown = server.shown().first();
        QCOMPARE(shown.appName, u"Halvex Cloud"_qs);
        QCOMPARE(shown.summary, u"VPN Connected"_qs);
        QCOMPARE(shown.body, u"Connected to home"_qs);
        QVERIFY(shown.actions.contains(u"default"_qs));
        QCOMPARE(events, QStringList{u"shown"_qs});

        // Invoking the default action on the shown id must reach the client as a click.
        server.invokeDefaultAction(shown.id);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.last(), u"clicked"_qs);

        // Reason 2 must arrive as the text the client gives it, "dismissed by the user".
        server.close(shown.id, 2);
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events.last(), u"closed: dismissed by the user"_qs);

        // Signals about someone else's notification are not ours.
        server.invokeDefaultAction(shown.id + 100);
        // A second close of the same, already closed id must add no event either.
        server.close(shown.id, 1);
        // Gives any stray signal time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(events.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDBusNotifications)
#include "tst_dbus_notifications.moc"
