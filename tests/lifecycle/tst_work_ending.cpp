/*
 * Checks that a WorkEnding cancels pending work of several kinds: a service request that gets no
 * answer, a pause, a child program that keeps running, and a UDP probe that gets no answer. Each
 * wait starts detached through startRecorded, and recordOutcome writes how it ended into a shared
 * Outcome that the test can read after the work's frame is gone. WorkEnding::operationsInFlight is
 * a count shared by all tests, and init requires it to be zero before each one. m_silentService is
 * started only in the first data function, which QtTest runs before the later race test that also
 * uses it.
 */
#include "config/static_host_probe.h"
#include "core/deadline.h"
#include "core/pause.h"
#include "core/pending_work.h"
#include "support/scriptable_service.h"
#include "support/udp_responder.h"

#include "platform/process_runner.h"
#include "services/service_connection.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

namespace {

enum class Outcome
{
    // The value the outcome holds until the wrapped work returns or throws.
    running,
    finished,
    failed,
    cancelled
};

// How a piece of work ended, kept apart from the work's own frame.
QCoro::Task<void> recordOutcome(QCoro::Task<void> work, std::shared_ptr<Outcome> outcome)
{
    // A WorkCancelled is recorded as cancelled only if it is not also a std::exception; otherwise
    // the first handler catches it and records failed.
    try {
        co_await std::move(work);
        *outcome = Outcome::finished;
    } catch (const std::exception&) {
        *outcome = Outcome::failed;
    } catch (const WorkCancelled&) {
        *outcome = Outcome::cancelled;
    }
}

// The outcome sits behind a shared_ptr, so both the caller and the detached coroutine can still
// reach it after the other is gone. The returned task is dropped, so the work reports only through
// this outcome.
std::shared_ptr<Outcome> startRecorded(QCoro::Task<void> work)
{
    auto outcome = std::make_shared<Outcome>(Outcome::running);
    static_cast<void>(recordOutcome(std::move(work), outcome));
    return outcome;
}

// Turns a task of any result type into a Task<void>, so that every row can be stored as the same
// WaitMaker.
template <typename T> QCoro::Task<void> dropResult(QCoro::Task<T> work)
{
    co_await std::move(work);
}

// Every kind of wait an hour long, against real parts that never answer.
using WaitMaker = std::function<QCoro::Task<void>()>;

} // namespace

// QTest::addColumn and QFETCH need WaitMaker registered as a metatype.
Q_DECLARE_METATYPE(WaitMaker)

class TestWorkEnding final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so work that an earlier test left in flight fails the next
    // test.
    void init() { QCOMPARE(WorkEnding::operationsInFlight(), 0); }

    void endingCancelsEveryKindOfWait_data();
    void endingCancelsEveryKindOfWait();
    void workBegunWhileEndingIsCancelledAtOnce();
    void aRaceLoserIsUnwoundAtTheEnd();

private:
    // Its fallback reply hangs, so no request to it ever gets an answer.
    ScriptableService m_silentService;
};

void TestWorkEnding::endingCancelsEveryKindOfWait_data()
{
    // The service and its hanging reply are set up here, before any row is added, and
    // aRaceLoserIsUnwoundAtTheEnd also uses them later.
    QVERIFY(m_silentService.start());
    m_silentService.setFallbackReply(ScriptedReply::hang());

    QTest::addColumn<WaitMaker>("wait");
    const QUrl silentUrl = m_silentService.baseUrl();
    QTest::newRow("service request without an answer") << WaitMaker([silentUrl] {
        auto connection = std::make_shared<ServiceConnection>(ServiceEndpoint{silentUrl}, 1h);
        return dropResult(connection->sendRequest(QStringLiteral("GET"), QStringLiteral("/status"), {}, {}));
    });
    QTest::newRow("pause") << WaitMaker([] { return pauseFor(1h); });
    QTest::newRow("program that runs on")
        << WaitMaker([] { return dropResult(runProcess(QStringLiteral("sleep"), {QStringLiteral("3600")})); });
    // The probe targets a local UDP port chosen by unusedUdpPort, so it never hears back.
    const QString silentEndpoint = QStringLiteral("127.0.0.1:") + QString::number(unusedUdpPort());
    QTest::newRow("UDP probe without an answer") << WaitMaker([silentEndpoint] {
        StaticHostOptions options;
        // Both limits are an hour, so the probe cannot give up on its own before the ending
        // cancels it.
        options.pingSilenceLimit = 1h;
        options.attemptLimit = 1h;
        return dropResult(probeStaticHost(silentEndpoint, options));
    });
}

void TestWorkEnding::endingCancelsEveryKindOfWait()
{
    QFETCH(WaitMaker, wait);
    // Calling wait() builds and starts the work; startRecorded then watches how it ends.
    const std::shared_ptr<Outcome> outcome = startRecorded(wait());
    // 100 ms lets the wait get under way. Still running afterwards shows that it is blocked, not
    // finished or failed.
    QTest::qWait(100);
    QCOMPARE(*outcome, Outcome::running);
    QVERIFY(WorkEnding::operationsInFlight() > 0);

    WorkEnding ending;
    // QVERIFY requires finish to report success within its 10-second limit.
    QVERIFY(ending.finish(10s));
    // Unwound whole, past the handlers written for failures.
    QCOMPARE(*outcome, Outcome::cancelled);
    QCOMPARE(WorkEnding::operationsInFlight(), 0);
}

void TestWorkEnding::workBegunWhileEndingIsCancelledAtOnce()
{
    {
        WorkEnding ending;
        // The pause starts only after the WorkEnding exists, and finish must still end it as
        // cancelled.
        const std::shared_ptr<Outcome> outcome = startRecorded(pauseFor(1h));
        QVERIFY(ending.finish(10s));
        QCOMPARE(*outcome, Outcome::cancelled);
    }
    // Once the ending is over, work runs to its end again.
    const std::shared_ptr<Outcome> outcome = startRecorded(pauseFor(10ms));
    // QTRY_COMPARE keeps the event loop turning until the 10 ms pause ends, up to its default
    // timeout of five seconds.
    QTRY_COMPARE(*outcome, Outcome::finished);
}

void TestWorkEnding::aRaceLoserIsUnwoundAtTheEnd()
{
    // The race lambda captures the connection by reference, so the connection has to outlive the
    // race.
    ServiceConnection connection(ServiceEndpoint{m_silentService.baseUrl()}, 1h);
    // The outer optional is set once the race returns. The inner one is empty when the 50 ms limit
    // wins, and holds the reply when the request wins.
    auto raced = std::make_shared<std::optional<std::optional<Json>>>();
    auto race = [&connection, raced]() -> QCoro::Task<void> {
        *raced = co_await raceAgainstLimit(
            connection.sendRequest(QStringLiteral("GET"), QStringLiteral("/status"), {}, {}), 50ms);
    };
    const std::shared_ptr<Outcome> outcome = startRecorded(race());
    QTRY_COMPARE(*outcome, Outcome::finished);
    // Set but empty: the limit won against the request that never gets an answer.
    QVERIFY(raced->has_value() && !raced->value().has_value());
    // The request that lost is still out, and nobody waits for it.
    QCOMPARE(WorkEnding::operationsInFlight(), 1);

    // The ending has to unwind the abandoned request as well, which brings the count from one back
    // to zero.
    WorkEnding ending;
    QVERIFY(ending.finish(10s));
    QCOMPARE(WorkEnding::operationsInFlight(), 0);
}

QTEST_GUILESS_MAIN(TestWorkEnding)
#include "tst_work_ending.moc"
