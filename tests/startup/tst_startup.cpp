/*
 * Checks the desktop program's start-up against real widgets: how the start-hidden flag is read
 * from the arguments, where the window is centred across displays, and which window options
 * prepareMainWindow applies whether the window is shown or kept hidden. The last two tests build
 * the whole root through appMain, which parents it to the given view, sets the locale, registers
 * launch at login and prepares the window on a later event-loop turn. Those tests leave start-up
 * work running, so cleanupTestCase ends and unwinds it once every test has run.
 */
#include "main.h"
#include "my_app.h"
#include "support/end_of_work.h"

#include "platform/gui/widget_window_control.h"
#include "platform/launch_at_startup.h"
#include "platform/window_control_geometry.h"
#include "screens/home/vpn_home_page.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTest>

using namespace halvex;

namespace {

// Counts the times a window is shown.
class ShowCounter final : public QObject
{
public:
    // Incremented on every Show event the filtered object receives and never reset, so a test can
    // check that the window was not shown even once.
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        // Defers to the base filter, which lets the event through, so counting never stops the
        // window from being shown.
        return QObject::eventFilter(watched, event);
    }
};

// Mirrors the centring rule for the primary screen alone: half the free room on each axis, clamped
// at zero, so a window larger than the available area is placed at its top-left corner rather than
// above or left of it.
QPoint expectedCentre(const QSize& size)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.x() + std::max(0, (area.width() - size.width()) / 2),
            area.y() + std::max(0, (area.height() - size.height()) / 2)};
}

} // namespace

class TestStartup final : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test, because appMain in the last two tests leaves start-up work that must
    // be cancelled and unwound before the process ends.
    void cleanupTestCase() { halvex::test::endRemainingWork(); }
    void startHidden_data();
    void startHidden();
    void centring_data();
    void centring();
    void windowOptionsWhenShown();
    void windowLeftMaximizedOrFullScreenComesBackNormal_data();
    void windowLeftMaximizedOrFullScreenComesBackNormal();
    void hiddenStartNeverShowsTheWindow();
    void appMainBuildsTheRootAndRegistersLaunchAtLogin();
    void closeAndMinimizeKeepTheWindowWithoutATray();
};

void TestStartup::startHidden_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hidden");

    // Only an argument exactly equal to --hidden counts, with case and dashes included; its
    // position among the other arguments does not matter.
    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("alone") << QStringList{QStringLiteral("--hidden")} << true;
    QTest::newRow("among others, last") << QStringList{QStringLiteral("-v"), QStringLiteral("--hidden")} << true;
    QTest::newRow("among others, middle")
        << QStringList{QStringLiteral("a"), QStringLiteral("--hidden"), QStringLiteral("b")} << true;
    QTest::newRow("value appended") << QStringList{QStringLiteral("--hidden=true")} << false;
    QTest::newRow("prefix before") << QStringList{QStringLiteral("x--hidden")} << false;
    QTest::newRow("trailing blank") << QStringList{QStringLiteral("--hidden ")} << false;
    QTest::newRow("upper case") << QStringList{QStringLiteral("--HIDDEN")} << false;
    QTest::newRow("single dash") << QStringList{QStringLiteral("-hidden")} << false;
    QTest::newRow("both words in one argument") << QStringList{QStringLiteral("--hidden --hidden")} << false;
}

void TestStartup::startHidden()
{
    QFETCH(QStringList, args);
    QFETCH(bool, hidden);
    QCOMPARE(isStartHidden(args), hidden);
}

void TestStartup::centring_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QList<DisplayArea>>("displays");
    QTest::addColumn<qsizetype>("primary");
    QTest::addColumn<QPoint>("expected");

    // Every expected point is the visible area's corner plus half its spare room: on the left
    // display, x = (1920 - 450) / 2 = 735 and y = 32 + (1048 - 700) / 2 = 206.
    const QSize window(450, 700);
    // Left display with a top panel; right display, primary, with a dock on its left.
    const DisplayArea left{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
    const DisplayArea right{QRect(1920, 0, 2560, 1440), QRect(1984, 0, 2496, 1440)};
    const QList<DisplayArea> two{left, right};

    // The cursor's display wins over the primary one: (100, 100) lies on the left display, so its
    // visible area is used although the primary is the right one.
    QTest::newRow("cursor on the first display")
        << window << QPoint(100, 100) << two << qsizetype(1) << QPoint(735, 32 + 174);
    QTest::newRow("cursor on the second display")
        << window << QPoint(3000, 900) << two << qsizetype(0) << QPoint(1984 + 1023, 370);
    // With the cursor on no display the primary is used: on the right display, x = 1984 + (2496 -
    // 450) / 2 = 3007 and y = (1440 - 700) / 2 = 370.
    QTest::newRow("cursor off every display: primary")
        << window << QPoint(-500, -500) << two << qsizetype(1) << QPoint(1984 + 1023, 370);
    // Without a visible area the full area stands in: x = (1000 - 450) / 2 = 275 and y = (1000 -
    // 700) / 2 = 150.
    QTest::newRow("no visible area known: full area")
        << window << QPoint(10, 10) << QList<DisplayArea>{{QRect(0, 0, 1000, 1000), std::nullopt}} << qsizetype(0)
        << QPoint(275, 150);
    // The vertical room, 576 - 700, is negative and clamps to zero, so the window starts at the
    // visible top, y = 24, while x = (800 - 450) / 2 = 175.
    QTest::newRow("window taller than the visible area keeps its title bar on screen")
        << window << QPoint(10, 10) << QList<DisplayArea>{{QRect(0, 0, 800, 600), QRect(0, 24, 800, 576)}}
        << qsizetype(0) << QPoint(175, 24);
    // With no display to place the window on, the position falls to the origin.
    QTest::newRow("no displays") << window << QPoint(10, 10) << QList<DisplayArea>{} << qsizetype(0) << QPoint(0, 0);
    // Index 7 is past the only display and the cursor lies off it, so the first display is used,
    // giving the same 735, 206 as above.
    QTest::newRow("primary index out of range falls back to the first")
        << window << QPoint(-1, -1) << QList<DisplayArea>{left} << qsizetype(7) << QPoint(735, 206);
}

void TestStartup::centring()
{
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, cursor);
    QFETCH(QList<DisplayArea>, displays);
    QFETCH(qsizetype, primary);
    QFETCH(QPoint, expected);
    QCOMPARE(centredWindowPosition(windowSize, cursor, displays, primary), expected);
}

void TestStartup::windowOptionsWhenShown()
{
    QWidget window;
    // Starts from a frameless tool window so the test can see prepareMainWindow replace those
    // flags with a normal framed window.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(100, 100);
    WidgetWindowControl control(window);

    prepareMainWindow(control, false);

    QVERIFY(control.isVisible());
    QVERIFY(!control.isMinimized());
    QCOMPARE(control.size(), QSize(450, 700));
    QCOMPARE(control.minimumSize(), QSize(400, 400));
    QCOMPARE(control.title(), QStringLiteral("Halvex Cloud"));
    QVERIFY(!control.isSkipTaskbar());
    QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The window itself is transparent, with the background attribute set and a palette alpha of
    // zero; the opaque background comes from the root placed inside it.
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window.palette().color(QPalette::Window).alpha(), 0);
    QCOMPARE(window.pos(), expectedCentre(QSize(450, 700)));
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The window cannot be made smaller than its minimum.
    window.resize(200, 300);
    // The minimum set by prepareMainWindow clamps the request, so 200 by 300 becomes 400 by 400.
    QCOMPARE(window.size(), QSize(400, 400));
}

void TestStartup::windowLeftMaximizedOrFullScreenComesBackNormal_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximized") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
    // Minimized is covered as well: prepareMainWindow brings each of these states back to normal.
    QTest::newRow("minimized") << Qt::WindowMinimized;
}

void TestStartup::windowLeftMaximizedOrFullScreenComesBackNormal()
{
    QFETCH(Qt::WindowState, state);
    QWidget window;
    WidgetWindowControl control(window);
    window.setWindowState(state);
    window.show();

    prepareMainWindow(control, false);

    // WindowActive is masked out because the window may already be active, which is not a size
    // state.
    QCOMPARE(window.windowState() & ~Qt::WindowActive, Qt::WindowNoState);
    // Polled, because the normal size comes back only once the window system has left the earlier
    // state.
    QTRY_COMPARE(control.size(), QSize(450, 700));
    QVERIFY(control.isVisible());
}

void TestStartup::hiddenStartNeverShowsTheWindow()
{
    QWidget window;
    ShowCounter counter;
    window.installEventFilter(&counter);
    WidgetWindowControl control(window);

    prepareMainWindow(control, true);
    // Lets any queued Show event arrive before the counter is read.
    QCoreApplication::processEvents();

    QVERIFY(!control.isVisible());
    QCOMPARE(counter.shows, 0);
    // The options are applied all the same, for when the window is brought back.
    QCOMPARE(control.size(), QSize(450, 700));
    QCOMPARE(control.title(), QStringLiteral("Halvex Cloud"));

    control.show();
    QVERIFY(control.isVisible());
    QVERIFY(!control.isMinimized());
    QCOMPARE(control.size(), QSize(450, 700));
}

void TestStartup::appMainBuildsTheRootAndRegistersLaunchAtLogin()
{
    QWidget view;
    WidgetWindowControl control(view);
    // The root is parented to view but owned here; because it is declared later, it is deleted
    // before view.
    const std::unique_ptr<MyApp> root(appMain({}, view, control));

    QVERIFY(root);
    QCOMPARE(root->parentWidget(), &view);
    QCOMPARE(root->title(), QStringLiteral("Halvex Cloud"));
    QCOMPARE(root->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    // appMain also sets the process-wide default locale, not just the root's.
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    QVERIFY(root->findChild<VpnHomePage*>());
    QVERIFY(root->autoFillBackground());
    // The root paints an opaque background, alpha 255, over the transparent window.
    QCOMPARE(root->palette().color(QPalette::Window).alpha(), 255);

    QCOMPARE(LaunchAtStartup::appPath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The login entry points at this test's canonical executable path and starts it hidden.
    QCOMPARE(LaunchAtStartup::arguments(), QStringList{QStringLiteral("--hidden")});

    // The window is prepared on the next turn of the event loop, with the
    // root already inside.
    QVERIFY(!view.isVisible());
    QTRY_VERIFY(view.isVisible());
    QCOMPARE(view.size(), QSize(450, 700));
    QVERIFY(QTest::qWaitForWindowActive(&view));
}

// Offscreen there is no tray to bring a hidden window back: the window
// stays, minimized.
void TestStartup::closeAndMinimizeKeepTheWindowWithoutATray()
{
    // Without this, closing or hiding the last window could quit the application in the middle of
    // the test.
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget view;
    WidgetWindowControl control(view);
    const std::unique_ptr<MyApp> root(appMain({}, view, control));
    QTRY_VERIFY(view.isVisible());
    QVERIFY(control.isPreventClose());

    // close returns false because preventClose is on; with no tray to hide into, the window is
    // minimized instead and stays visible.
    QVERIFY(!view.close());
    QVERIFY(view.isVisible());
    QVERIFY(control.isMinimized());

    // restore leaves the minimized state before show, so the window comes back normal.
    control.restore();
    control.show();
    QVERIFY(!control.isMinimized());
    control.minimize();
    QVERIFY(view.isVisible());
    QVERIFY(control.isMinimized());

    // The same window, with the same content, comes back.
    control.restore();
    control.show();
    QVERIFY(view.isVisible());
    QVERIFY(!control.isMinimized());
    QCOMPARE(root->parentWidget(), &view);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
