/*
 * Checks WidgetWindowControl's close and minimize handling with real widgets. With preventClose
 * on, the close button and minimizing are handed to the registered listeners instead of acting;
 * without it they act directly. Each listener is kept once and may be removed, even during a
 * notice, and destroy ends the event loop whatever preventClose says.
 */
#include "platform/gui/widget_window_control.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace halvex;

namespace {

// Counts each notice it gets; onClose, when set, runs during the close notice so a test can change
// the listeners in the middle of a notification.
class RecordingListener final : public WindowListener
{
public:
    int closes = 0;
    int minimizes = 0;
    std::function<void()> onClose;

    void onWindowClose() override
    {
        ++closes;
        if (onClose) {
            onClose();
        }
    }
    void onWindowMinimize() override { ++minimizes; }
};

} // namespace

class TestWindowControl final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void preventCloseHandsTheButtonsToTheListeners();
    void withoutPreventCloseTheWindowClosesAndMinimizes();
    void listenerMayRemoveItselfWhileBeingTold();
    void removedListenerIsNotTold();
    void showBringsBackAMinimizedHiddenWindow();
    void destroyEndsTheEventLoopDespitePreventClose();
};

void TestWindowControl::init()
{
    // Runs before each test so that closing a window never quits the application, which leaves
    // destroy as the only way the event loop in the last test can end.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowControl::preventCloseHandsTheButtonsToTheListeners()
{
    QWidget window;
    WidgetWindowControl control(window);
    RecordingListener first;
    RecordingListener second;
    control.addListener(&first);
    control.addListener(&second);
    // Adding the same listener again is ignored, so each close below counts once per listener.
    control.addListener(&first); // added once only
    control.setPreventClose(true);
    control.show();

    QVERIFY(!window.close());
    QVERIFY(window.isVisible()); // the listeners decide; these ones do nothing
    QCOMPARE(first.closes, 1);
    QCOMPARE(second.closes, 1);

    control.minimize();
    QCOMPARE(first.minimizes, 1);
    QCOMPARE(second.minimizes, 1);
    // Already minimized: no second notice.
    control.minimize();
    QCOMPARE(first.minimizes, 1);
    // The listeners are declared after the control and destroyed before it, so they are removed
    // first.
    control.removeListener(&first);
    control.removeListener(&second);
}

void TestWindowControl::withoutPreventCloseTheWindowClosesAndMinimizes()
{
    QWidget window;
    WidgetWindowControl control(window);
    RecordingListener listener;
    control.addListener(&listener);
    control.show();

    control.minimize();
    QVERIFY(control.isMinimized());
    control.show();
    QVERIFY(!control.isMinimized());
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Without preventClose the window acts on its own, and no listener is told of either button.
    QCOMPARE(listener.closes, 0);
    QCOMPARE(listener.minimizes, 0);
    control.removeListener(&listener);
}

void TestWindowControl::listenerMayRemoveItselfWhileBeingTold()
{
    QWidget window;
    WidgetWindowControl control(window);
    RecordingListener leaving;
    RecordingListener staying;
    leaving.onClose = [&] {
        control.removeListener(&leaving);
    };
    control.addListener(&leaving);
    control.addListener(&staying);
    control.setPreventClose(true);

    // The first close removes the leaving listener while it is being told; the second reaches only
    // the staying one, hence counts of 1 and 2.
    window.close();
    window.close();
    QCOMPARE(leaving.closes, 1);
    QCOMPARE(staying.closes, 2);
    control.removeListener(&staying);
}

void TestWindowControl::removedListenerIsNotTold()
{
    QWidget window;
    WidgetWindowControl control(window);
    RecordingListener gone;
    RecordingListener second;
    // The first listener removes the second before its turn.
    gone.onClose = [&] {
        control.removeListener(&second);
    };
    control.addListener(&gone);
    control.addListener(&second);
    control.setPreventClose(true);

    window.close();
    QCOMPARE(gone.closes, 1);
    // A listener removed during the same notification is skipped rather than told late.
    QCOMPARE(second.closes, 0);
    control.removeListener(&gone);
}

void TestWindowControl::showBringsBackAMinimizedHiddenWindow()
{
    QWidget window;
    WidgetWindowControl control(window);
    control.show();
    control.minimize();
    // Hidden while minimized, so show must clear the minimized state as well as make the window
    // visible and focused.
    control.hide();

    control.show();
    QVERIFY(control.isVisible());
    QVERIFY(!control.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(control.isFocused());
}

void TestWindowControl::destroyEndsTheEventLoopDespitePreventClose()
{
    QWidget window;
    WidgetWindowControl control(window);
    RecordingListener listener;
    control.addListener(&listener);
    control.setPreventClose(true);
    control.show();

    // destroy runs from inside the loop started below; exec returns 0 only through it, because the
    // failsafe exits with 1 after 10 seconds.
    QTimer::singleShot(0, &window, [&control] { control.destroy(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, &window, [] { QCoreApplication::exit(1); });
    failsafe.start(10'000);

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    // destroy bypasses the close notice, so the listener is never told.
    QCOMPARE(listener.closes, 0);
}

QTEST_MAIN(TestWindowControl)
#include "tst_window_control.moc"
