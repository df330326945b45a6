// From a change of the controller's state to the repainted frame of the VPN
// tab: the status word changes, the tab rebuilds, the window paints.
#include "screen_fixture.h"

#include "screens/vpn/vpn_tab.h"

#include <QApplication>

using namespace halvex;
using namespace halvex::test;

namespace {

// Notes when its widget has painted.
class PaintWatch final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class BenchVpnRepaint final : public QObject
{
    Q_OBJECT

private slots:
    void stateChangeToFrame()
    {
        ScreenFixture f;
        HomeFixture::storeConfiguration();
        f.showReady();
        QTRY_VERIFY(f.controller().hasConfiguration());
        QTRY_VERIFY(f.find<VpnTab>(u"vpnTab"_qs) != nullptr);
        QWidget* statusWord = f.find(u"statusWord"_qs);
        PaintWatch watch;
        statusWord->installEventFilter(&watch);
        QTest::qWait(300);

        bool flip = false;
        QBENCHMARK
        {
            watch.painted = false;
            flip = !flip;
            f.controller()._applyStatus(flip ? u"starting"_qs : u"stopped"_qs);
            while (!watch.painted) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
        }
    }
};

QTEST_MAIN(BenchVpnRepaint)
#include "bench_vpn_repaint.moc"
