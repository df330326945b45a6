// The tray as a desktop panel sees it: the app's StatusNotifierItem on a
// session bus of the test's own, its menu read with com.canonical.dbusmenu's
// GetLayout and clicked with its Event, as panels do. The app draws through
// an X server without a screen, as on a desktop.
#include "status_notifier_watcher.h"
#include "support/desktop_session.h"
#include "support/recording_window_control.h"

#include "platform/dbus_notifications.h"
#include "platform/gui/qt_tray_icon.h"
#include "services/tray_service.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

// Set by main to a session that outlives every test slot; initTestCase fails the run if it is null
// or reports a problem.
test::DesktopSession* g_session = nullptr;

// One entry of a dbusmenu layout: (ia{sv}av).
struct LayoutItem
{
    int id = 0;
    // Keys read below are "label", "enabled", "type", "children-display", "toggle-type" and
    // "toggle-state"; an absent key falls back to the default each accessor passes.
    QVariantMap properties;
    QList<LayoutItem> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    // A missing "enabled" reads as true, so only entries that carry enabled=false count as
    // disabled.
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    bool isSeparator() const { return properties.value(QStringLiteral("type")).toString() == u"separator"; }
    // Separators turn into "---" so an expected menu can be written as one flat list of strings,
    // as the layout check in aPanelReadsAndClicksTheMenu does.
    QStringList childLabels() const
    {
        QStringList labels;
        for (const LayoutItem& child : children) {
            labels << (child.isSeparator() ? QStringLiteral("---") : child.label());
        }
        return labels;
    }
    // Looks only at direct children and returns the first label match, or nullptr; the pointer
    // aims into this item's children, so it is valid only while this LayoutItem lives unchanged.
    const LayoutItem* find(const QString& text) const
    {
        for (const LayoutItem& child : children) {
            if (child.label() == text) {
                return &child;
            }
        }
        return nullptr;
    }
};

// Recursive: each element of the av array is a variant wrapping another (ia{sv}av) structure,
// unwrapped to a QDBusArgument and read into a fresh LayoutItem before it is appended, so the tree
// depth follows the menu's.
void readItem(const QDBusArgument& argument, LayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        LayoutItem childItem;
        readItem(child.variant().value<QDBusArgument>(), childItem);
        item.children.append(childItem);
    }
    argument.endArray();
    argument.endStructure();
}

// Waits for a call's answer while the event loop runs: the menu answering
// it lives on this very thread.
QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call)
{
    // asyncCall plus qWaitFor keeps the event loop turning; a blocking call would stall the thread
    // the menu needs to answer on.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    if (!QTest::qWaitFor([&watcher] { return watcher.isFinished(); }, 10000)) {
        // After 10 s with no answer the caller gets a default QDBusMessage, which is not a
        // ReplyMessage and has no arguments; layout() and itemProperty() both treat that as
        // "nothing read".
        return {};
    }
    return watcher.reply();
}

} // namespace

class TestTrayPanel final : public QObject
{
    Q_OBJECT

private:
    // The test's own watcher on the private bus; the app's item registers with it, and
    // registeredItems() is how the test finds the item.
    std::unique_ptr<test::StatusNotifierWatcher> m_watcher;
    // A connection apart from the app's, so calls reach the menu over the bus the way a separate
    // panel process's would; empty until initTestCase connects it.
    QDBusConnection m_panel{QString()};
    // Only the text before the first '/' is used as the call destination; for
    // "svc/StatusNotifierItem" that is "svc".
    QString m_item;
    QString m_menuPath;

    // Needs m_item and m_menuPath set first; both are filled from the watcher and the item's Menu
    // property at the start of each test.
    QDBusMessage menuCall(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_item.section(u'/', 0, 0), m_menuPath, QStringLiteral("com.canonical.dbusmenu"), method);
        call.setArguments(arguments);
        return callAndWait(m_panel, call);
    }

    LayoutItem layout()
    {
        // GetLayout(parentId 0, depth -1, no property names) asks for the root with every level
        // and every property. The reply carries a revision and then the layout, hence the
        // two-argument check and index 1. On error or timeout the root stays empty, so find()
        // yields nullptr and childLabels() is empty.
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        LayoutItem root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            readItem(reply.arguments().at(1).value<QDBusArgument>(), root);
        }
        return root;
    }

    // The labels under one entry of the menu as the panel reads it now; a
    // missing entry reads as a line that names it, so a check fails rather
    // than crashes.
    QStringList submenuLabels(const QString& entry)
    {
        const LayoutItem root = layout();
        const LayoutItem* item = root.find(entry);
        return item ? item->childLabels()
                    : QStringList{u"(no entry " + entry + u"; menu: " + root.childLabels().join(u", ") + u")"};
    }

    void event(int id, const QString& what)
    {
        // Event(id, eventId, data, timestamp) with a zero variant as data and a zero timestamp;
        // the reply is not checked.
        menuCall(QStringLiteral("Event"), {id, what, QVariant::fromValue(QDBusVariant(0)), 0u});
    }

    // Reads one property of the item at /StatusNotifierItem; an object path such as Menu comes
    // back as its path string, anything else through toString().
    QString itemProperty(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_item.section(u'/', 0, 0),
                                                          QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), name});
        const QDBusMessage reply = callAndWait(m_panel, get);
        // No arguments means the call timed out, and an empty string is returned.
        if (reply.arguments().isEmpty()) {
            return {};
        }
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        return value.canConvert<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(g_session && g_session->problem().empty(), g_session ? g_session->problem().c_str() : "no session");
        // The watcher and the panel connection both use the desktop session's bus address, so they
        // see the same bus the app's item registers on.
        m_watcher = std::make_unique<test::StatusNotifierWatcher>(QString::fromStdString(g_session->busAddress()));
        QVERIFY(m_watcher->isRegistered());
        m_panel = QDBusConnection::connectToBus(QString::fromStdString(g_session->busAddress()), u"panel"_qs);
        QVERIFY(m_panel.isConnected());
    }

    void cleanupTestCase()
    {
        // Disconnects by the same name connectToBus used, before the watcher is destroyed.
        QDBusConnection::disconnectFromBus(u"panel"_qs);
        m_watcher.reset();
    }

    void aPanelReadsAndClicksTheMenu()
    {
        QtTrayIcon icon;
        DBusNotifications notifications(QDBusConnection::sessionBus());
        test::RecordingWindowControl window;
        QStringList copied;
        TrayService::Actions actions;
        actions.copyText = [&copied](const QString& text) {
            copied << text;
        };
        // The full state the test expects to see drawn; bravo's third field is true, and the
        // Devices check below shows bravo listed before alpha.
        TrayState state = TrayState::of(true, true, false, u"home.example.net"_qs, u"Connected"_qs);
        state.deviceAddress = u"10.42.0.2"_qs;
        state.devices = {{u"alpha"_qs, u"10.42.0.11"_qs, false}, {u"bravo"_qs, u"10.42.0.12"_qs, true}};
        state.exitNodes = {u"10.42.0.11"_qs};
        state.exitNode = u"10.42.0.11"_qs;
        // The tray starts from a disconnected state and gets the full state through updateState
        // right after initialize begins, so the layout checked below comes from that update.
        TrayService tray(
            icon, notifications, window, actions, TrayState::of(true, false, false, {}, u"Disconnected"_qs));
        // Zero delays let the first draw and every redraw happen on the next event-loop turn,
        // without a pause.
        tray.setInitializeDelay(0ms);
        tray.setRedrawInterval(0ms);
        // The panel's Event only reaches handleMenuItemKey through this connection; without it the
        // click below would copy nothing.
        QObject::connect(&icon, &TrayIcon::menuItemClicked, &tray, &TrayService::handleMenuItemKey);
        // The task is kept in a local for the rest of the test while the event loop drives it.
        QCoro::Task<void> starting = tray.initialize();
        tray.updateState(state);

        // Up to 10 s for the item to register; last() takes the newest registration.
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->registeredItems().isEmpty(), 10000);
        m_item = m_watcher->registeredItems().last();
        // Polled because the Menu property may read empty until the menu object exists.
        QTRY_VERIFY(!itemProperty(u"Menu"_qs).isEmpty());
        m_menuPath = itemProperty(u"Menu"_qs);
        QCOMPARE(itemProperty(u"Status"_qs), u"Active"_qs);

        LayoutItem root;
        // Assigning inside the condition keeps in root the layout that first shows the device
        // line, i.e. the one drawn from the updated state.
        QTRY_VERIFY_WITH_TIMEOUT((root = layout()).childLabels().contains(u"This device: 10.42.0.2"_qs), 10000);
        QCOMPARE(root.childLabels(),
                 (QStringList{u"Status: Connected"_qs,
                              u"Site: home.example.net"_qs,
                              u"---"_qs,
                              u"Disconnect"_qs,
                              u"---"_qs,
                              u"Show Window"_qs,
                              u"Quit"_qs,
                              u"---"_qs,
                              u"This device: 10.42.0.2"_qs,
                              u"Devices"_qs,
                              u"Exit node"_qs}));
        QVERIFY(!root.find(u"Status: Connected"_qs)->enabled());
        QVERIFY(root.find(u"Disconnect"_qs)->enabled());

        const LayoutItem* devices = root.find(u"Devices"_qs);
        // children-display "submenu" is what marks Devices as opening a submenu in the dbusmenu
        // layout.
        QCOMPARE(devices->properties.value(u"children-display"_qs).toString(), u"submenu"_qs);
        QCOMPARE(devices->childLabels(), (QStringList{u"bravo  10.42.0.12"_qs, u"alpha  10.42.0.11"_qs}));
        const LayoutItem* exitNode = root.find(u"Exit node"_qs);
        QCOMPARE(exitNode->childLabels(), (QStringList{u"None"_qs, u"alpha  10.42.0.11"_qs}));
        // Exit node entries are radio toggles: "None" is unchecked (0) and alpha is checked (1)
        // because state.exitNode is 10.42.0.11.
        QCOMPARE(exitNode->children[0].properties.value(u"toggle-type"_qs).toString(), u"radio"_qs);
        QCOMPARE(exitNode->children[0].properties.value(u"toggle-state"_qs).toInt(), 0);
        QCOMPARE(exitNode->children[1].properties.value(u"toggle-state"_qs).toInt(), 1);

        // A click in the panel reaches the tray by the entry's key.
        event(devices->children[0].id, u"clicked"_qs);
        QTRY_COMPARE(copied, QStringList{u"10.42.0.12"_qs});

        // While the panel shows the Devices submenu, its entries stay; they
        // change once it closes.
        menuCall(u"AboutToShow"_qs, {devices->id});
        event(devices->id, u"opened"_qs);
        TrayState more = state;
        more.devices.append({u"charlie"_qs, u"10.42.0.13"_qs, false});
        tray.updateState(more);
        // With a zero redraw interval, 300 ms is ample time for a redraw to have happened if the
        // open submenu did not hold it back.
        QTest::qWait(300);
        QCOMPARE(submenuLabels(u"Devices"_qs), (QStringList{u"bravo  10.42.0.12"_qs, u"alpha  10.42.0.11"_qs}));
        event(devices->id, u"closed"_qs);
        // After "closed" the held change lands, and charlie is appended after the existing two.
        QTRY_COMPARE(submenuLabels(u"Devices"_qs),
                     (QStringList{u"bravo  10.42.0.12"_qs, u"alpha  10.42.0.11"_qs, u"charlie  10.42.0.13"_qs}));
    }

    // A panel may read the menu at any moment, also while the tray changes
    // it: every read gets the menu, never "no such object".
    void thePanelReadsTheMenuWhileItChanges()
    {
        // Items from the earlier test may still be listed, so the new item is found by waiting for
        // the count to grow.
        const qsizetype itemsBefore = m_watcher->registeredItems().size();
        QtTrayIcon icon;
        DBusNotifications notifications(QDBusConnection::sessionBus());
        test::RecordingWindowControl window;
        TrayState state = TrayState::of(true, true, false, u"home.example.net"_qs, u"Connected"_qs);
        // Empty Actions: this test only reads the menu and never clicks.
        TrayService tray(icon, notifications, window, {}, state);
        tray.setInitializeDelay(0ms);
        tray.setRedrawInterval(0ms);
        QCoro::Task<void> starting = tray.initialize();
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->registeredItems().size() > itemsBefore, 10000);
        m_item = m_watcher->registeredItems().last();
        QTRY_VERIFY(!itemProperty(u"Menu"_qs).isEmpty());
        m_menuPath = itemProperty(u"Menu"_qs);
        // Waits until the connected state's menu is drawn before starting the reads.
        QTRY_VERIFY_WITH_TIMEOUT(layout().find(u"Disconnect"_qs), 10000);

        // Each round sends GetLayout without waiting, then changes the state at once, so the read
        // reaches the app while it redraws the menu.
        for (int round = 0; round < 20; ++round) {
            QDBusMessage read = QDBusMessage::createMethodCall(
                m_item.section(u'/', 0, 0), m_menuPath, QStringLiteral("com.canonical.dbusmenu"), u"GetLayout"_qs);
            read.setArguments({0, -1, QStringList()});
            QDBusPendingCallWatcher reading(m_panel.asyncCall(read));
            state.devices.append(
                {u"device"_qs + QString::number(round), u"10.42.1."_qs + QString::number(round), false});
            tray.updateState(state);
            QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished(), 10000);
            // The failure message names the round and the D-Bus error text.
            QVERIFY2(!reading.isError(),
                     qPrintable(u"round "_qs + QString::number(round) + u": " + reading.error().message()));
        }
    }
};

int main(int argc, char* argv[])
{
    // Declared first, so the session is destroyed last, after the application and the test object.
    test::DesktopSession session;
    g_session = &session;
    QApplication application(argc, argv);
    TestTrayPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_panel.moc"
