// Event requests are answered as soon as something is new for them, with
// every line after their cursor, and never left without an answer.
#include "api/event_watch.h"

#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

using namespace halvex::tessarine;
using namespace std::chrono_literals;

namespace {

// A status word that tests change from their own thread.
class StatusWord final
{
public:
    // The mutex is there because the watch reads the word on its own side while a test thread
    // changes it.
    std::string get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_word;
    }
    void set(std::string word)
    {
        const std::lock_guard lock(m_mutex);
        m_word = std::move(word);
    }
    // The reader captures this, so the StatusWord must outlive every watch given it; each test
    // declares it before the watch.
    std::function<std::string()> reader() const
    {
        return [this] {
            return get();
        };
    }

private:
    mutable std::mutex m_mutex;
    std::string m_word = "connecting";
};

// One request's answer, as it arrives.
struct Reply
{
    // The promise sits behind a shared_ptr so the answer callback can be copied and still reach
    // it; it is declared before the future, which is built from it.
    std::shared_ptr<std::promise<Json>> promise = std::make_shared<std::promise<Json>>();
    std::future<Json> future = promise->get_future();

    EventWatch::Answer answer() const
    {
        return [promise = promise](Json body) {
            promise->set_value(std::move(body));
        };
    }
    // A zero wait checks readiness without blocking, which is what proves an answer came
    // synchronously or not at all.
    bool answered() { return future.wait_for(0s) == std::future_status::ready; }
    // Far longer than any answer takes: a request never answered fails here
    // instead of hanging the test.
    Json take()
    {
        // Returns null JSON on timeout, which the tests' is_object and member checks then reject.
        if (future.wait_for(60s) != std::future_status::ready) {
            return Json();
        }
        return future.get();
    }
};

EventQuery heldQuery(const ServiceLog& log, const std::string& word, std::chrono::milliseconds wait = 60s)
{
    // after is the last line already logged: with only "l1" logged, nextNumber() is 2 and after is
    // 1, so with a matching status and log name nothing is new and the request is held.
    return EventQuery{word, log.nextNumber() - 1, log.name(), wait};
}

} // namespace

class TestEventWatch final : public QObject
{
    Q_OBJECT

private slots:
    void readsItsQuery_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("all of it") << u"wait=1500&status=connected&after=7&log=abc"_qs << QString();
        QTest::newRow("nothing") << QString() << QString();
        QTest::newRow("negative line") << u"after=-1"_qs << u"\"after\" must be a line number"_qs;
        QTest::newRow("line with a tail") << u"after=7x"_qs << u"\"after\" must be a line number"_qs;
        QTest::newRow("empty line") << u"after="_qs << u"\"after\" must be a line number"_qs;
        // Twenty nines exceeds the largest 64-bit value, about 1.8e19, so the overflow must be
        // refused rather than wrapped.
        QTest::newRow("line past 64 bits") << u"after=99999999999999999999"_qs << u"\"after\" must be a line number"_qs;
        QTest::newRow("wait in words") << u"wait=soon"_qs << u"\"wait\" must be a number of milliseconds"_qs;
    }
    void readsItsQuery()
    {
        QFETCH(QString, target);
        QFETCH(QString, refusal);
        std::map<std::string, std::string> query;
        // Splits on '&' and then on the first '='; "after=" gives an empty value, which the "empty
        // line" row expects to be refused.
        for (const QString& item : target.split(u'&', Qt::SkipEmptyParts)) {
            query[item.section(u'=', 0, 0).toStdString()] = item.section(u'=', 1).toStdString();
        }
        const auto parsed = parseEventQuery(query);
        if (!refusal.isEmpty()) {
            QVERIFY(std::holds_alternative<std::string>(parsed));
            QCOMPARE(QString::fromStdString(std::get<std::string>(parsed)), refusal);
            return;
        }
        QVERIFY(std::holds_alternative<EventQuery>(parsed));
        const EventQuery& event = std::get<EventQuery>(parsed);
        // An empty query carries no status, no cursor and a wait of zero.
        if (target.isEmpty()) {
            QVERIFY(!event.status && !event.after);
            QCOMPARE(event.wait, 0ms);
            return;
        }
        QCOMPARE(event.status, std::optional<std::string>("connected"));
        QCOMPARE(event.after, std::optional<std::uint64_t>(7));
        QCOMPARE(event.log, std::string("abc"));
        QCOMPARE(event.wait, 1500ms);
    }

    // Whatever the app does not know yet is answered at once, with the lines
    // after its cursor, or the whole log when the cursor does not fit.
    void answersAtOnceWhenSomethingIsNew_data()
    {
        QTest::addColumn<bool>("knowsStatus");
        QTest::addColumn<QString>("knownWord");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("sameLog");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("expected");
        // The log holds l1 to l3; the service says "connecting".
        QTest::newRow("first request") << false << QString() << -1 << true << 60000 << u"l1\nl2\nl3\n"_qs;
        QTest::newRow("another word") << true << u"disconnected"_qs << 3 << true << 60000 << QString();
        QTest::newRow("new lines") << true << u"connecting"_qs << 1 << true << 60000 << u"l2\nl3\n"_qs;
        // The cursor belongs to another log name, so it does not fit and the whole log is sent.
        QTest::newRow("a restarted service") << true << u"connecting"_qs << 3 << false << 60000 << u"l1\nl2\nl3\n"_qs;
        QTest::newRow("no wait asked") << true << u"connecting"_qs << 3 << true << 0 << QString();
    }
    void answersAtOnceWhenSomethingIsNew()
    {
        QFETCH(bool, knowsStatus);
        QFETCH(QString, knownWord);
        QFETCH(int, after);
        QFETCH(bool, sameLog);
        QFETCH(int, waitMs);
        QFETCH(QString, expected);
        ServiceLog log;
        for (const char* line : {"l1", "l2", "l3"}) {
            log.appendRaw(line);
        }
        StatusWord status;
        EventWatch watch(log, status.reader());
        EventQuery query;
        if (knowsStatus) {
            query.status = knownWord.toStdString();
        }
        if (after >= 0) {
            query.after = static_cast<std::uint64_t>(after);
        }
        query.log = sameLog ? log.name() : "an earlier run";
        query.wait = std::chrono::milliseconds(waitMs);

        Reply reply;
        watch.watch(query, reply.answer());
        // Answered inside watch() itself, before anything else runs, and nothing is left held.
        QVERIFY(reply.answered());
        const Json body = reply.take();
        QVERIFY(body["message"] == Json("connecting"));
        QCOMPARE(QString::fromStdString(body["data"].get<std::string>()), expected);
        QVERIFY(body["log"] == Json(log.name()));
        // With l1 to l3 logged, first is 1 and next is 4, one past the last line.
        QVERIFY(body["first"] == Json(1));
        QVERIFY(body["next"] == Json(4));
        QCOMPARE(watch.heldRequests(), std::size_t(0));
    }

    // A request with nothing new is held, and ends with what came: a line,
    // another status word, or its wait running out.
    void aHeldRequestEndsWithWhatCame_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a line") << u"line"_qs;
        QTest::newRow("a status word") << u"status"_qs;
        QTest::newRow("its wait over") << u"wait"_qs;
    }
    void aHeldRequestEndsWithWhatCame()
    {
        QFETCH(QString, what);
        ServiceLog log;
        log.appendRaw("l1");
        StatusWord status;
        EventWatch watch(log, status.reader());
        Reply reply;
        // Only the "wait" row uses a short 30 ms wait; the other rows wait 60 s, so only the
        // change made below can end them.
        watch.watch(heldQuery(log, "connecting", what == u"wait" ? 30ms : 60s), reply.answer());

        // In the "wait" row this thread changes nothing, and the expiring wait alone must answer.
        std::thread change([&] {
            if (what == u"line") {
                log.appendRaw("handshake received");
            } else if (what == u"status") {
                status.set("connected");
            }
        });
        const Json body = reply.take();
        change.join();
        QVERIFY(body.is_object());
        if (what == u"line") {
            QVERIFY(body["data"] == Json("handshake received\n"));
            QVERIFY(body["from"] == Json(2));
        } else {
            QVERIFY(body["data"] == Json(""));
            QVERIFY(body["from"] == Json(2));
        }
        QVERIFY(body["message"] == Json(what == u"status" ? "connected" : "connecting"));
        QCOMPARE(watch.heldRequests(), std::size_t(0));
    }

    // Lines that come while no request is out are in the next answer: asking
    // from the last line given loses none, however many came.
    void askingAgainFromTheCursorLosesNoLine()
    {
        ServiceLog log;
        StatusWord status;
        EventWatch watch(log, status.reader());
        std::string seen;
        std::optional<std::uint64_t> after;
        std::thread writer([&log] {
            for (int i = 0; i < 2000; ++i) {
                log.appendRaw("line " + std::to_string(i));
            }
        });
        // The loop ends only once the last line is seen; every answer is appended, so a lost or
        // repeated line would make seen differ from the log.
        while (seen.find("line 1999\n") == std::string::npos) {
            Reply reply;
            // after starts empty, so the first request asks for the whole log.
            watch.watch(EventQuery{"connecting", after, log.name(), 60s}, reply.answer());
            const Json body = reply.take();
            QVERIFY(body.is_object());
            seen += body["data"].get<std::string>();
            // The new cursor is the last line given, for example next = 7 gives after = 6.
            after = body["next"].get<std::uint64_t>() - 1;
        }
        writer.join();
        QCOMPARE(seen, log.text());
    }

    // Held requests are capped: the oldest is answered when one more comes,
    // and whatever is held when the watch ends is answered, not dropped.
    void heldRequestsAreCappedAndAlwaysAnswered()
    {
        ServiceLog log;
        log.appendRaw("l1");
        StatusWord status;
        Reply first;
        Reply second;
        Reply third;
        {
            // The third limit field caps held requests at 2, which is what lets the third request
            // push out the first.
            EventWatch watch(log, status.reader(), EventWatch::Limits{60s, 100ms, 2});
            watch.watch(heldQuery(log, "connecting"), first.answer());
            watch.watch(heldQuery(log, "connecting"), second.answer());
            QVERIFY(!first.answered());
            watch.watch(heldQuery(log, "connecting"), third.answer());
            // The third request answered the oldest, first, while second stays held, so two are
            // still held.
            QVERIFY(first.answered());
            QVERIFY(!second.answered());
            QCOMPARE(watch.heldRequests(), std::size_t(2));
        }
        // Leaving the block destroyed the watch, and both requests it still held were answered
        // rather than dropped.
        QVERIFY(second.answered());
        QVERIFY(third.answered());
        QVERIFY(third.take()["message"] == Json("connecting"));
    }
};

QTEST_GUILESS_MAIN(TestEventWatch)
#include "tst_event_watch.moc"
