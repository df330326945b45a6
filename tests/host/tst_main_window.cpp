/*
 * Tests the host window with the app inside, built the way the program builds them: a MainWindow,
 * a WidgetWindowControl over it, and the root widget that appMain returns. One test checks that
 * the close shortcut and close() keep the window open and minimized. The other checks that a
 * --hidden start stays hidden until the delegate handles a reopen.
 */
#include "app_delegate.h"
#include "main.h"
#include "main_window.h"
#include "my_app.h"
#include "support/end_of_work.h"

#include "platform/gui/widget_window_control.h"

#include <QApplication>
#include <QTest>

using namespace halvex;

// The host's window with the app inside, as the program puts them together.
class TestMainWindow final : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { halvex::test::endRemainingWork(); }
    void initTestCase();
    void closeShortcutAndButtonKeepTheWindowWithoutATray();
    void reopenBringsBackAHiddenStart();
};

void TestMainWindow::initTestCase()
{
    // Takes Qt's quit-on-last-window setting from the delegate; the check requires it to be off,
    // so closing the window never ends the test run.
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

// Offscreen there is no tray to bring a hidden window back: closing
// minimizes it instead.
void TestMainWindow::closeShortcutAndButtonKeepTheWindowWithoutATray()
{
    MainWindow window;
    WidgetWindowControl control(window);
    const std::unique_ptr<MyApp> root(appMain({}, window, control));
    QTRY_VERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::keySequence(&window, QKeySequence(QKeySequence::Close));
    QVERIFY(window.isVisible());
    QVERIFY(control.isMinimized());

    // Restores and shows the window, so close() is tried from a normal window.
    control.restore();
    control.show();
    // close() returns false because the close is refused, and the window is only minimized.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(control.isMinimized());
    // The app's root widget is still inside the window.
    QCOMPARE(root->parentWidget(), &window);
}

void TestMainWindow::reopenBringsBackAHiddenStart()
{
    MainWindow window;
    WidgetWindowControl control(window);
    AppDelegate delegate(control);
    const std::unique_ptr<MyApp> root(appMain({QStringLiteral("--hidden")}, window, control));
    // Lets startup events run before checking that --hidden kept the window hidden.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(!window.isVisible());

    // A reopen returns true and shows the window, not minimized, active and at 450×700.
    QVERIFY(delegate.applicationShouldHandleReopen());

    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.size(), QSize(450, 700));
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
