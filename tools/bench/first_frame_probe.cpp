// Linked into a program for the first-frame benchmark: once the first paint
// of a window has ended, prints how long after the program's launch that was
// and ends the program. The launch time comes from HALVEX_BENCH_START_NS
// (nanoseconds of the real-time clock, taken by whoever started the program).
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class FirstFrameProbe final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<QWidget*>(watched)) {
            m_seen = true;
            // Runs once the paint this event belongs to has ended.
            QTimer::singleShot(0, this, [] {
                const qint64 launched = qgetenv("HALVEX_BENCH_START_NS").toLongLong();
                std::printf("first frame %.1f ms\n", launched > 0 ? (nowNs() - launched) / 1e6 : -1.0);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installFirstFrameProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrameProbe(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)
