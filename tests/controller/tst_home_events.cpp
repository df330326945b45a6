// The home page against a service that tells of its changes itself: the
// event requests, the numbered log asked for from where the page stands, and
// the fall back to polling when the service has no events.
#include "home_fixture.h"
#include "support/eventing_service.h"

#include <QUrlQuery>

using namespace halvex;
using namespace halvex::test;

namespace {

QUrlQuery queryOf(const RecordedRequest& request)
{
    return QUrlQuery(request.target.section(u'?', 1));
}

QStringList targets(const QList<RecordedRequest>& requests)
{
    QStringList result;
    for (const RecordedRequest& request : requests) {
        result << request.target;
    }
    return result;
}

} // namespace

class TestHomeEvents final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFixture> f;
    std::unique_ptr<EventingService> events;

    // A ready page against the eventing stand-in; `withEvents` false makes it
    // answer event requests 404, as a service of the plain protocol does.
    VpnHomePageState& readyPage(bool withEvents = true)
    {
        f = std::make_unique<HomeFixture>();
        HomeFixture::storeConfiguration();
        f->service.clearReply(u"/logs"_qs);
        events = std::make_unique<EventingService>(f->service);
        events->setEventsMissing(!withEvents);
        QObject::connect(
            &f->service, &ScriptableService::requestReceived, events.get(), [this](const RecordedRequest& r) {
                if (r.target == u"/start") {
                    events->setStatus(u"connected"_qs);
                } else if (r.target == u"/stop") {
                    events->setStatus(u"disconnected"_qs);
                }
            });
        DesktopVpnServiceOptions options = f->standIns.options(f->service, u"test-secret"_qs);
        options.timings.eventRetryDelay = 30ms;
        f->client = std::make_unique<DesktopVpnService>(options);
        f->makePage();
        if (!f->startReady()) {
            qFatal("start-up did not end");
        }
        return *f->page;
    }

private slots:
    void cleanup()
    {
        f.reset();
        events.reset();
    }

    // The handshake line reaches the page by itself: nothing polls.
    void handshakeLineConnectsWithoutAPoll()
    {
        VpnHomePageState& page = readyPage();
        QTRY_VERIFY(f->client->pushesEvents());
        test::awaitTask(page._connect());
        QCOMPARE(page.statusWord(), u"Connecting"_qs);
        // The service's "connected" arrived and the next event request waits.
        QTRY_COMPARE(events->heldRequests(), 1);
        QTRY_VERIFY(QUrlQuery(f->service.requests().last().target.section(u'?', 1)).queryItemValue(u"status"_qs) ==
                    u"connected");
        QCOMPARE(page.statusWord(), u"Connecting"_qs);

        f->service.clearRequests();
        events->append(handshakeLine());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        // Only the event requests went out: the held one answered, the next one asked.
        for (const RecordedRequest& request : f->service.requests()) {
            QVERIFY2(request.target.startsWith(u"/events?"), qPrintable(request.target));
        }
        QVERIFY(page.serviceLogLines().last().contains(u"Handshake message received"));
    }

    // Whether the network answers comes with the events too: the warning
    // shows and clears while nothing polls.
    void lostContactArrivesWithoutAPoll()
    {
        VpnHomePageState& page = readyPage();
        QTRY_VERIFY(f->client->pushesEvents());
        test::awaitTask(page._connect());
        events->append(handshakeLine());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        QTRY_COMPARE(events->heldRequests(), 1);

        f->service.clearRequests();
        events->setLighthouseContact(false);
        QTRY_VERIFY(page.noNetworkContact());
        QCOMPARE(page.statusWord(), u"Connected"_qs);
        events->setLighthouseContact(true);
        QTRY_VERIFY(!page.noNetworkContact());
        for (const RecordedRequest& request : f->service.requests()) {
            QVERIFY2(request.target.startsWith(u"/events?"), qPrintable(request.target));
        }
    }

    // An event request that breaks off is asked again from the last line the
    // page was given: the lines written meanwhile all arrive, once.
    void reconnectingLosesNoLine()
    {
        VpnHomePageState& page = readyPage();
        QTRY_VERIFY(f->client->pushesEvents());
        for (int i = 0; i < 3; ++i) {
            events->append(serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"before "_qs + QString::number(i)));
        }
        QTRY_COMPARE(page.serviceLogLines(), events->kept());
        QTRY_COMPARE(events->heldRequests(), 1);
        const qint64 lastSeen = events->nextNumber() - 1;

        f->service.clearRequests();
        events->dropHeld();
        for (int i = 0; i < 4; ++i) {
            events->append(
                serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"meanwhile "_qs + QString::number(i)));
        }
        QTRY_COMPARE(page.serviceLogLines(), events->kept());
        QCOMPARE(page.serviceLogLines().size(), 7);

        // The lines came by an event request that named the last line held;
        // nobody fetched the whole log.
        bool askedFromThere = false;
        for (const RecordedRequest& request : f->service.requests()) {
            if (request.target.startsWith(u"/events?")) {
                const QUrlQuery query = queryOf(request);
                askedFromThere = askedFromThere || (query.queryItemValue(u"after"_qs).toLongLong() == lastSeen &&
                                                    query.queryItemValue(u"log"_qs) == events->logName());
            }
            QVERIFY2(!request.target.startsWith(u"/logs"), qPrintable(request.target));
        }
        QVERIFY(askedFromThere);
        QVERIFY(f->client->pushesEvents());
    }

    // A service without events is polled exactly as the protocol says.
    void serviceWithoutEventsIsPolled()
    {
        VpnHomePageState& page = readyPage(false);
        QTRY_VERIFY(f->service.requestCount(u"/status"_qs) >= 3);
        QVERIFY(!f->client->pushesEvents());
        QCOMPARE(targets(f->service.requests()).filter(u"/events"_qs).size(), 1);

        f->service.clearRequests();
        events->setStatus(u"stopped"_qs);
        QTRY_COMPARE(page.statusWord(), u"Stopped"_qs);
        QVERIFY(f->service.requestCount(u"/status"_qs) >= 1);
        QCOMPARE(targets(f->service.requests()).filter(u"/events"_qs).size(), 0);
    }

    // The page asks for the lines after the ones it holds; however the
    // service's log moved on, it ends with the lines the service keeps.
    void logsFollowTheService_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("lines appended") << QStringList{u"+5"_qs, u"fetch"_qs, u"+3"_qs, u"fetch"_qs};
        QTest::newRow("trimmed at the service's cap")
            << QStringList{u"cap 6"_qs, u"+5"_qs, u"fetch"_qs, u"+4"_qs, u"fetch"_qs, u"+9"_qs, u"fetch"_qs};
        QTest::newRow("service restarted with a fresh log")
            << QStringList{u"+5"_qs, u"fetch"_qs, u"restart"_qs, u"+2"_qs, u"fetch"_qs, u"+1"_qs, u"fetch"_qs};
    }

    void logsFollowTheService()
    {
        QFETCH(QStringList, steps);
        VpnHomePageState& page = readyPage(false);
        int written = 0;
        int fetched = 0;
        for (const QString& step : steps) {
            if (step.startsWith(u'+')) {
                for (int i = step.mid(1).toInt(); i > 0; --i) {
                    events->append(serviceLine(
                        QDateTime::currentDateTime(), u"info"_qs, u"line "_qs + QString::number(++written)));
                }
            } else if (step.startsWith(u"cap ")) {
                events->setCap(step.mid(4).toInt());
            } else if (step == u"restart") {
                events->restart();
            } else {
                f->service.clearRequests();
                test::awaitTask(page._getLogs());
                QCOMPARE(page.serviceLogLines(), events->kept());
                // Once it holds numbered lines the page names where it stands
                // (a status report may have asked for the lines too).
                const QStringList fetches = targets(f->service.requests()).filter(u"/logs"_qs);
                QVERIFY(!fetches.isEmpty());
                if (fetched++ > 0) {
                    QVERIFY2(fetches.filter(u"after="_qs).size() == fetches.size(), qPrintable(fetches.join(u' ')));
                }
            }
        }
    }
};

QTEST_MAIN(TestHomeEvents)
#include "tst_home_events.moc"
