// The home screen from the keyboard alone, over the real controller: Tab
// reaches every control of each tab in the order they show, each once, and
// comes back; the window's shortcuts pick tabs, refresh the current list and
// go to the search field; the status is announced as it changes.
#include "screen_fixture.h"

#include "screens/home/pill_tab_bar.h"
#include "screens/home/tab_page_host.h"
#include "theme/keyboard_focus.h"
#include "theme/live_announcer.h"

#include <QApplication>
#include <QLineEdit>

using namespace halvex;
using namespace halvex::test;

namespace {

// Where Tab goes from the tab bar on, until it is back there: the object
// names of the widgets that take the focus, in order. Stops at 40.
QStringList tabWalk(QWidget& start)
{
    start.setFocus(Qt::TabFocusReason);
    QStringList walked{start.objectName()};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (focused == &start) {
            return walked;
        }
        walked << (focused != nullptr ? focused->objectName() : u"(nothing)"_qs);
    }
    return walked;
}

bool selectTab(ScreenFixture& f, int index)
{
    f.controller().setTabIndex(index, true);
    return QTest::qWaitFor([&] {
        return f.screen->pages().currentIndex() == index && f.screen->pages().currentPage() != nullptr &&
               !f.screen->pages().isSliding();
    });
}

} // namespace

class TestKeyboard final : public QObject
{
    Q_OBJECT

private slots:
    void init() { FocusVisibility::instance().setKeyboardMode(true); }

    void tabReachesEveryControlInOrder_data();
    void tabReachesEveryControlInOrder();
    void shortcutsPickTabs();
    void refreshAndSearchKeys();
    void statusChangesAreAnnounced();
};

void TestKeyboard::tabReachesEveryControlInOrder_data()
{
    QTest::addColumn<bool>("configuration");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("VPN, first import") << false << int(VpnHomePageState::vpnTab)
                                       << QStringList{u"homeTabBar"_qs, u"uploadConfigButton"_qs};
    QTest::newRow("VPN") << true << int(VpnHomePageState::vpnTab)
                         << QStringList{u"homeTabBar"_qs,
                                        u"mainButton"_qs,
                                        u"resyncQrTile"_qs,
                                        u"resyncFileTile"_qs,
                                        u"clearConfigButton"_qs};
    QTest::newRow("Config") << true << int(VpnHomePageState::configTab)
                            << QStringList{u"homeTabBar"_qs,
                                           u"autoConnectSwitch"_qs,
                                           u"autoStartSwitch"_qs,
                                           u"useRelaysSwitch"_qs,
                                           u"exitNodeDropDown"_qs,
                                           u"copyConfigButton"_qs,
                                           u"configDocument"_qs,
                                           u"clearConfigButton"_qs};
    QTest::newRow("Logs") << true << int(VpnHomePageState::logsTab)
                          << QStringList{u"homeTabBar"_qs,
                                         u"logSearchField"_qs,
                                         u"logRefreshButton"_qs,
                                         u"logCopyAllButton"_qs,
                                         u"logLevelMenu"_qs,
                                         u"exportDiagnosticsButton"_qs,
                                         u"logLineList"_qs,
                                         u"clearConfigButton"_qs};
    QTest::newRow("Devices, not connected")
        << true << int(VpnHomePageState::devicesTab) << QStringList{u"homeTabBar"_qs, u"clearConfigButton"_qs};
}

void TestKeyboard::tabReachesEveryControlInOrder()
{
    QFETCH(bool, configuration);
    QFETCH(int, tab);
    QFETCH(QStringList, order);

    ScreenFixture f;
    if (configuration) {
        HomeFixture::storeConfiguration();
    }
    f.showReady();
    QTRY_COMPARE(f.controller().hasConfiguration(), configuration);
    QVERIFY(selectTab(f, tab));
    if (tab == VpnHomePageState::logsTab) {
        // A log line to land on.
        f.home.appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"hello"_qs));
        f.controller()._getLogs();
        QTRY_VERIFY(f.find(u"logLineList"_qs)->isVisible());
    }

    auto* bar = f.find(u"homeTabBar"_qs);
    const QStringList walked = tabWalk(*bar);
    QCOMPARE(walked.join(u", "_qs), order.join(u", "_qs));

    // In the order they show: down the window, and left to right on a row;
    // the header's trailing action closes the round.
    for (qsizetype i = 1; i + 1 < walked.size(); ++i) {
        const QRect before(f.find(walked.at(i - 1))->mapTo(f.window.get(), QPoint()), QSize(1, 1));
        const QRect after(f.find(walked.at(i))->mapTo(f.window.get(), QPoint()), QSize(1, 1));
        QVERIFY2(after.y() > before.y() || (after.y() == before.y() && after.x() > before.x()),
                 qPrintable(walked.at(i - 1) + u" before "_qs + walked.at(i)));
    }
    // Every visible control that takes the focus from Tab is on the round.
    const QList<QWidget*> all = f.window->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->focusProxy() == nullptr && !widget->objectName().startsWith(u"qt_"_qs)) {
            QVERIFY2(walked.contains(widget->objectName()),
                     qPrintable(u"not reached: "_qs + QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                                widget->objectName()));
        }
    }
}

void TestKeyboard::shortcutsPickTabs()
{
    ScreenFixture f;
    HomeFixture::storeConfiguration();
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    QVERIFY(selectTab(f, VpnHomePageState::configTab));
    // The focus in the page that goes waits on the tab bar.
    auto* relays = f.find(u"useRelaysSwitch"_qs);
    relays->setFocus(Qt::TabFocusReason);

    struct Step
    {
        QKeyCombination keys;
        int tab;
    };
    const Step steps[] = {
        {Qt::CTRL | Qt::Key_1, VpnHomePageState::vpnTab},
        {Qt::CTRL | Qt::Key_Tab, VpnHomePageState::devicesTab},
        {Qt::CTRL | Qt::Key_Tab, VpnHomePageState::logsTab},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, VpnHomePageState::devicesTab},
        {Qt::CTRL | Qt::Key_4, VpnHomePageState::configTab},
        {Qt::CTRL | Qt::Key_Tab, VpnHomePageState::vpnTab},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, VpnHomePageState::configTab},
        {Qt::CTRL | Qt::Key_3, VpnHomePageState::logsTab},
    };
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.keys.key(), step.keys.keyboardModifiers());
        QTRY_COMPARE(f.controller().tabIndex(), step.tab);
        QVERIFY(QApplication::focusWidget() != nullptr);
    }
    QCOMPARE(QApplication::focusWidget(), f.find(u"homeTabBar"_qs));
    QCOMPARE(f.find<PillTabBar>(u"homeTabBar"_qs)->currentIndex(), int(VpnHomePageState::logsTab));

    // On the tab bar, the arrows and Home and End pick tabs too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTRY_COMPARE(f.controller().tabIndex(), int(VpnHomePageState::vpnTab));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTRY_COMPARE(f.controller().tabIndex(), int(VpnHomePageState::devicesTab));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTRY_COMPARE(f.controller().tabIndex(), int(VpnHomePageState::configTab));
}

void TestKeyboard::refreshAndSearchKeys()
{
    ScreenFixture f;
    HomeFixture::storeConfiguration();
    f.showReady();
    QVERIFY(selectTab(f, VpnHomePageState::logsTab));
    f.find(u"homeTabBar"_qs)->setFocus(Qt::TabFocusReason);

    // F5 fetches the log anew.
    const qsizetype fetched = f.home.service.requestCount(u"/logs"_qs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QTRY_VERIFY(f.home.service.requestCount(u"/logs"_qs) > fetched);

    // Ctrl+F goes to the search field; Escape empties it and leaves the focus there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    auto* field = f.find<QLineEdit>(u"logSearchField"_qs);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, u"handshake"_qs);
    QCOMPARE(field->text(), u"handshake"_qs);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(field->text().isEmpty());
    QVERIFY(field->hasFocus());

    // Tabs without a search field ignore Ctrl+F.
    QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier);
    QTRY_COMPARE(f.controller().tabIndex(), int(VpnHomePageState::vpnTab));
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), before);
}

void TestKeyboard::statusChangesAreAnnounced()
{
    ScreenFixture f;
    HomeFixture::storeConfiguration(u"office.example.net"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    QStringList heard;
    connect(&f.screen->announcer(), &LiveAnnouncer::announced, this, [&heard](const QString& text) { heard << text; });

    f.home.appendServiceLog(handshakeLine(QDateTime::currentDateTime().addSecs(1)));
    f.controller()._connect();
    QTRY_VERIFY(f.controller().connected());
    QTRY_VERIFY2(heard.contains(u"Connected to office.example.net"_qs), qPrintable(heard.join(u" | "_qs)));
    f.controller()._showSnackBar(u"Config re-synced successfully!"_qs);
    QTRY_VERIFY(heard.contains(u"Config re-synced successfully!"_qs));
    // Awaited: the stop must have ended before the fixture goes.
    awaitTask(f.controller()._disconnect());
    QTRY_VERIFY(heard.contains(u"Disconnected"_qs));
    // Each status when it is new, in the order it came; never the same one
    // twice in a row. (A status poll answered before the stop may show
    // "Connected" again for a moment while disconnecting: that is said too.)
    QVERIFY(heard.contains(u"Connecting"_qs));
    QVERIFY(heard.indexOf(u"Connecting"_qs) < heard.indexOf(u"Connected to office.example.net"_qs));
    QVERIFY(heard.indexOf(u"Connected to office.example.net"_qs) < heard.lastIndexOf(u"Disconnected"_qs));
    for (qsizetype i = 1; i < heard.size(); ++i) {
        QVERIFY2(heard.at(i) != heard.at(i - 1), qPrintable(heard.join(u" | "_qs)));
    }
    QCOMPARE(f.screen->announcer().lastAnnouncement(), heard.last());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
