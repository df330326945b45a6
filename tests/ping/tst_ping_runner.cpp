// The ICMP ping runner against this machine: loopback answers, and inside a
// network namespace of the test's own, addresses that never answer or that
// the kernel refuses, so that no request ever leaves the machine.
#include "support/icmp_echo_responder.h"
#include "support/private_network.h"

#include "platform/linux/linux_ping_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace halvex;
using namespace std::chrono_literals;
using Method = LinuxPingRunner::Method;
using halvex::test::PrivateNetwork;

Q_DECLARE_METATYPE(halvex::LinuxPingRunner::Method)

namespace {

// Short periods: the behaviour is the same, the test is quicker.
PingSettings quick(std::chrono::milliseconds timeout = 1000ms)
{
    PingSettings settings;
    settings.interval = 200ms;
    settings.timeout = timeout;
    return settings;
}

// Whether this process may use `method` here; why not otherwise.
QString unavailable(Method method, bool v6)
{
    LinuxPingRunner probe({method});
    const icmp::Family family = v6 ? icmp::Family::v6 : icmp::Family::v4;
    std::unique_ptr<PingRun> run = probe.start(v6 ? u"::1"_qs : u"127.0.0.1"_qs, quick());
    if (probe.method(family)) {
        return {};
    }
    return probe.unavailableReason(family);
}

// Collects a run's records until it ends.
struct Outcome
{
    QList<PingRecord> records;
    std::optional<QString> failure;
    bool finished = false;
};

Outcome await(PingRun& run, int limitMs = 15000)
{
    Outcome outcome;
    QObject::connect(
        &run, &PingRun::recordReceived, &run, [&outcome](const PingRecord& record) { outcome.records << record; });
    QObject::connect(&run, &PingRun::finished, &run, [&outcome] { outcome.finished = true; });
    QObject::connect(&run, &PingRun::failed, &run, [&outcome](const QString& error) { outcome.failure = error; });
    if (!QTest::qWaitFor([&] { return outcome.finished || outcome.failure.has_value(); }, limitMs)) {
        qWarning("the run did not end in time");
    }
    return outcome;
}

// Whether the kernel stamps arriving packets yet. It begins a moment after
// the first socket of the machine asks for stamps, from a work queue; until
// then a run can only time replies by when it reads them. Keeps its own
// socket asking for as long as it lives.
class ArrivalStamps final
{
public:
    ArrivalStamps()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int stamping = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof self;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPING, &stamping, sizeof stamping) != 0 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ArrivalStamps()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ArrivalStamps(const ArrivalStamps&) = delete;
    ArrivalStamps& operator=(const ArrivalStamps&) = delete;

    // Sends itself a datagram and looks whether it came back stamped.
    bool on() const
    {
        if (m_fd < 0 || ::send(m_fd, "x", 1, 0) != 1) {
            return false;
        }
        char byte = 0;
        alignas(cmsghdr) char control[256];
        iovec io{&byte, 1};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        if (::recvmsg(m_fd, &header, 0) != 1) {
            return false;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
                scm_timestamping stamps{};
                std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
                return stamps.ts[0].tv_sec != 0 || stamps.ts[0].tv_nsec != 0;
            }
        }
        return false;
    }

private:
    int m_fd = -1;
};

// Answers every echo request to 127.0.0.1 the way a stranger might: from
// another local address with the request's identifier and sequence number,
// and from the right address with another identifier. The genuine reply
// goes only to the requests `answered` names (counted from 0), so a test can
// tell that replies from here do arrive. The kernel's own replies are off
// meanwhile (an IcmpEchoResponder that answers nothing).
class ImpostorReplies final : public QObject
{
public:
    explicit ImpostorReplies(QList<int> answered)
        : m_answered(std::move(answered))
        , m_silence({std::nullopt})
    {
        m_listen = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_genuine = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_stranger = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2
        if (m_stranger >= 0 && ::bind(m_stranger, reinterpret_cast<const sockaddr*>(&other), sizeof other) != 0) {
            ::close(m_stranger);
            m_stranger = -1;
        }
        if (isReady()) {
            auto* notifier = new QSocketNotifier(m_listen, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &ImpostorReplies::answer);
        }
    }
    ~ImpostorReplies() override
    {
        for (const int fd : {m_listen, m_genuine, m_stranger}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    bool isReady() const { return m_silence.isReady() && m_listen >= 0 && m_genuine >= 0 && m_stranger >= 0; }

private:
    void answer()
    {
        char buffer[2048];
        ssize_t length = 0;
        while ((length = ::recv(m_listen, buffer, sizeof buffer, 0)) > 0) {
            const int header = (buffer[0] & 0x0f) * 4;
            if (length < header + 8 || static_cast<quint8>(buffer[header]) != 8) {
                continue; // only requests
            }
            QByteArray reply(buffer + header, static_cast<qsizetype>(length - header));
            reply[0] = 0;
            const quint16 identifier = qFromBigEndian<quint16>(reply.constData() + 4);
            send(m_stranger, reply, identifier);
            send(m_genuine, reply, static_cast<quint16>(identifier + 1));
            if (m_answered.contains(m_seen)) {
                send(m_genuine, reply, identifier);
            }
            ++m_seen;
        }
    }

    static void send(int fd, QByteArray reply, quint16 identifier)
    {
        qToBigEndian(identifier, reply.data() + 4);
        reply[2] = 0;
        reply[3] = 0;
        qToBigEndian(icmp::checksum(reply), reply.data() + 2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(
            fd, reply.constData(), static_cast<size_t>(reply.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    QList<int> m_answered;
    halvex::test::IcmpEchoResponder m_silence;
    int m_listen = -1;
    int m_genuine = -1;
    int m_stranger = -1;
    int m_seen = 0;
};

} // namespace

class TestPingRunner final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loopback_data();
    void loopback();
    void silentAddress_data();
    void silentAddress();
    void refusedAddress_data();
    void refusedAddress();
    void requestsLeaveWithTtl255();
    void oneSocketServesManyTargets();
    void aLongListLosesNoReply_data();
    void aLongListLosesNoReply();
    void stoppingToListenEndsTheRun();
    void runFailures_data();
    void runFailures();
    void replyTimesLeaveOutTheAppsOwnDelay_data();
    void replyTimesLeaveOutTheAppsOwnDelay();
    void repliesFromOthersDoNotCount_data();
    void repliesFromOthersDoNotCount();

private:
    void methodsAndFamilies();
    void skipUnlessUsable(Method method, bool v6);
};

void TestPingRunner::initTestCase()
{
    if (PrivateNetwork::isInside()) {
        // The datagram path is the one desktop systems take: open it here.
        QVERIFY(PrivateNetwork::setDatagramIcmpAllowed(true));
    } else {
        qInfo("Running in the machine's own network namespace: %s", qPrintable(PrivateNetwork::reason()));
    }
}

void TestPingRunner::methodsAndFamilies()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<bool>("v6");
    const std::pair<Method, const char*> methods[] = {
        {Method::datagramSocket, "datagram socket"},
        {Method::rawSocket, "raw socket"},
        {Method::program, "ping program"},
    };
    for (const auto& [method, name] : methods) {
        QTest::addRow("%s, IPv4", name) << method << false;
        QTest::addRow("%s, IPv6", name) << method << true;
    }
}

void TestPingRunner::skipUnlessUsable(Method method, bool v6)
{
    const QString reason = unavailable(method, v6);
    if (!reason.isEmpty()) {
        QSKIP(qPrintable(u"This process cannot ping this way here: "_qs + reason));
    }
}

void TestPingRunner::loopback_data()
{
    methodsAndFamilies();
}

void TestPingRunner::loopback()
{
    QFETCH(Method, method);
    QFETCH(bool, v6);
    skipUnlessUsable(method, v6);

    LinuxPingRunner runner({method});
    const QString target = v6 ? u"::1"_qs : u"127.0.0.1"_qs;
    std::unique_ptr<PingRun> run = runner.start(target, quick());
    const Outcome outcome = await(*run);

    QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.records.size(), 4);
    for (int i = 0; i < 3; ++i) {
        const PingRecord& record = outcome.records[i];
        QVERIFY2(record.response, qPrintable(record.toString()));
        QVERIFY2(record.response->time, qPrintable(record.toString()));
        QVERIFY(*record.response->time < 1s);
        QCOMPARE(record.response->ip.value_or(QHostAddress()), QHostAddress(target));
        if (i > 0) {
            QVERIFY(record.response->seq != outcome.records[i - 1].response->seq);
        }
    }
    const PingRecord& last = outcome.records.last();
    QVERIFY(last.summary && !last.response && !last.error);
    QCOMPARE(last.summary->transmitted, 3);
    QCOMPARE(last.summary->received, 3);
    QCOMPARE(run->records(), outcome.records);
}

void TestPingRunner::silentAddress_data()
{
    methodsAndFamilies();
}

void TestPingRunner::silentAddress()
{
    QFETCH(Method, method);
    QFETCH(bool, v6);
    if (!PrivateNetwork::isInside()) {
        QSKIP(qPrintable(u"Needs a private network namespace: "_qs + PrivateNetwork::reason()));
    }
    skipUnlessUsable(method, v6);

    LinuxPingRunner runner({method});
    // The program waits whole seconds; the sockets take the wait as given.
    std::unique_ptr<PingRun> run =
        runner.start(QString::fromLatin1(v6 ? PrivateNetwork::silentIPv6 : PrivateNetwork::silentIPv4), quick(300ms));
    const Outcome outcome = await(*run);

    QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
    QCOMPARE(outcome.records.size(), 4);
    for (int i = 0; i < 3; ++i) {
        // A request that timed out: a response without a time.
        QVERIFY2(outcome.records[i].response && !outcome.records[i].response->time,
                 qPrintable(outcome.records[i].toString()));
    }
    QCOMPARE(outcome.records[3].summary->transmitted, 3);
    QCOMPARE(outcome.records[3].summary->received, 0);
}

void TestPingRunner::refusedAddress_data()
{
    methodsAndFamilies();
}

void TestPingRunner::refusedAddress()
{
    QFETCH(Method, method);
    QFETCH(bool, v6);
    if (!PrivateNetwork::isInside()) {
        QSKIP(qPrintable(u"Needs a private network namespace: "_qs + PrivateNetwork::reason()));
    }
    skipUnlessUsable(method, v6);

    // IPv4: no route at all, so the system refuses to send. IPv6: a route
    // into loopback, where the kernel answers with an ICMP error.
    LinuxPingRunner runner({method});
    std::unique_ptr<PingRun> run =
        runner.start(v6 ? QString::fromLatin1(PrivateNetwork::unroutedIPv6) : u"192.0.2.1"_qs, quick(500ms));
    const Outcome outcome = await(*run);

    if (method == Method::program && !v6) {
        // The program cannot even start pinging: the run fails with its reason.
        QVERIFY(outcome.failure);
        QVERIFY2(outcome.failure->contains(u"unreachable"_qs, Qt::CaseInsensitive), qPrintable(*outcome.failure));
        return;
    }
    QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
    QCOMPARE(outcome.records.size(), 4);
    const QString expected = v6 ? u"Destination unreachable: No route"_qs : u"Network is unreachable"_qs;
    for (int i = 0; i < 3; ++i) {
        const PingRecord& record = outcome.records[i];
        QVERIFY2(!record.response && record.error, qPrintable(record.toString()));
        QCOMPARE(*record.error, expected);
    }
    QCOMPARE(outcome.records[3].summary->received, 0);
}

void TestPingRunner::requestsLeaveWithTtl255()
{
    // A raw socket of the test's own sees the requests arrive on loopback.
    const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (watcher < 0) {
        QSKIP("Needs a raw ICMP socket to watch the requests");
    }
    auto closeWatcher = qScopeGuard([watcher] { ::close(watcher); });
    LinuxPingRunner runner({Method::datagramSocket, Method::rawSocket});
    std::unique_ptr<PingRun> run = runner.start(u"127.0.0.1"_qs, quick());
    QVERIFY(await(*run).finished);

    QList<int> requestTtls;
    char buffer[1500];
    ssize_t length = 0;
    while ((length = ::recv(watcher, buffer, sizeof buffer, 0)) > 0) {
        const int header = (buffer[0] & 0x0f) * 4;
        // Requests of this runner's kind only: other programs ping too.
        const bool ours = length >= header + 10 && static_cast<quint8>(buffer[header + 8]) == 0x10 &&
                          static_cast<quint8>(buffer[header + 9]) == 0x11;
        if (static_cast<quint8>(buffer[header]) == 8 && ours) {
            requestTtls << static_cast<quint8>(buffer[8]);
        }
    }
    // Other tests on this machine may send the same requests at the same
    // time: at least ours, and every one with TTL 255.
    QVERIFY2(requestTtls.size() >= 3, qPrintable(QString::number(requestTtls.size())));
    QCOMPARE(requestTtls.count(255), requestTtls.size());
}

void TestPingRunner::oneSocketServesManyTargets()
{
    LinuxPingRunner runner({Method::datagramSocket, Method::rawSocket});
    QStringList targets;
    for (int i = 0; i < 60; ++i) {
        targets << (i % 3 == 2 && PrivateNetwork::isInside() ? QString::fromLatin1(PrivateNetwork::silentIPv4)
                                                             : u"127.0.0.1"_qs);
    }
    std::vector<std::unique_ptr<PingRun>> runs;
    for (const QString& target : std::as_const(targets)) {
        runs.push_back(runner.start(target, quick(600ms)));
    }
    if (!runner.channel(icmp::Family::v4)) {
        QSKIP(qPrintable(u"No ICMP socket here: "_qs + runner.unavailableReason(icmp::Family::v4)));
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->isDone(); }); }, 20000));
    for (size_t i = 0; i < runs.size(); ++i) {
        const QList<PingRecord>& records = runs[i]->records();
        QCOMPARE(records.size(), 4);
        const bool silent = targets[static_cast<int>(i)] != u"127.0.0.1";
        // Every run got exactly its own replies, matched by sequence number.
        QCOMPARE(records.last().summary->received, silent ? 0 : 3);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(records[r].response->time.has_value(), !silent);
        }
    }
    QCOMPARE(runner.channel(icmp::Family::v4)->pendingCount(), 0);
}

void TestPingRunner::aLongListLosesNoReply_data()
{
    QTest::addColumn<Method>("method");
    QTest::newRow("datagram socket") << Method::datagramSocket;
    QTest::newRow("raw socket") << Method::rawSocket;
}

// A thousand devices are asked at once and answer together; every reply is
// read, none dropped for want of room before the event loop comes round.
void TestPingRunner::aLongListLosesNoReply()
{
    QFETCH(Method, method);
    skipUnlessUsable(method, false);
    QFile limit(u"/proc/sys/net/core/rmem_max"_qs);
    if (limit.open(QIODevice::ReadOnly) && limit.readAll().trimmed().toLongLong() < 1024 * 1024) {
        QSKIP("This system keeps socket buffers too small for a thousand replies at once (net.core.rmem_max)");
    }
    LinuxPingRunner runner({method});
    PingSettings once = quick(3000ms);
    once.count = 1;
    std::vector<std::unique_ptr<PingRun>> runs;
    for (int i = 0; i < 1000; ++i) {
        // 127.0.0.0/8 answers on every address.
        runs.push_back(runner.start(u"127.0.%1.%2"_qs.arg(1 + i / 250).arg(1 + i % 250), once));
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->isDone(); }); }, 30000));
    int answered = 0;
    for (const auto& run : runs) {
        answered += run->records().last().summary->received;
    }
    QCOMPARE(answered, 1000);
}

void TestPingRunner::stoppingToListenEndsTheRun()
{
    LinuxPingRunner runner({Method::datagramSocket, Method::rawSocket});
    const QString target =
        PrivateNetwork::isInside() ? QString::fromLatin1(PrivateNetwork::silentIPv4) : u"127.0.0.1"_qs;
    std::unique_ptr<PingRun> run = runner.start(target, quick(5000ms));
    std::unique_ptr<PingRun> other = runner.start(u"127.0.0.1"_qs, quick());
    IcmpEchoChannel* channel = runner.channel(icmp::Family::v4);
    if (channel == nullptr) {
        QSKIP(qPrintable(u"No ICMP socket here: "_qs + runner.unavailableReason(icmp::Family::v4)));
    }
    QVERIFY(QTest::qWaitFor([&] { return channel->pendingCount() > 0; }, 2000));
    run.reset();
    // The other run is untouched and ends as usual.
    const Outcome outcome = await(*other);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.records.last().summary->received, 3);
    QCOMPARE(channel->pendingCount(), 0);
}

void TestPingRunner::runFailures_data()
{
    QTest::addColumn<QList<Method>>("methods");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("failure");

    const QList<Method> all{Method::datagramSocket, Method::rawSocket, Method::program};
    QTest::newRow("a name, never looked up")
        << all << u"ping"_qs << u"localhost"_qs << u"Not an IP address: localhost"_qs;
    QTest::newRow("empty target") << all << u"ping"_qs << QString() << u"Not an IP address: "_qs;
    QTest::newRow("no program") << QList<Method>{Method::program} << u"/nonexistent/ping"_qs << u"127.0.0.1"_qs
                                << u"Cannot run /nonexistent/ping"_qs;
    QTest::newRow("no way at all") << QList<Method>{} << u"ping"_qs << u"127.0.0.1"_qs
                                   << u"Cannot send ICMP echo requests"_qs;
}

void TestPingRunner::runFailures()
{
    QFETCH(QList<Method>, methods);
    QFETCH(QString, program);
    QFETCH(QString, target);
    QFETCH(QString, failure);

    LinuxPingRunner runner(methods, program);
    std::unique_ptr<PingRun> run = runner.start(target, quick());
    // Failures come from the event loop, after the caller connected.
    QSignalSpy failed(run.get(), &PingRun::failed);
    QVERIFY(failed.wait(5000));
    QVERIFY2(failed.first().first().toString().startsWith(failure), qPrintable(failed.first().first().toString()));
    QVERIFY(run->records().isEmpty());
}

void TestPingRunner::replyTimesLeaveOutTheAppsOwnDelay_data()
{
    methodsAndFamilies();
}

void TestPingRunner::replyTimesLeaveOutTheAppsOwnDelay()
{
    QFETCH(Method, method);
    QFETCH(bool, v6);
    skipUnlessUsable(method, v6);
    const ArrivalStamps stamps;
    QVERIFY(QTest::qWaitFor([&stamps] { return stamps.on(); }, 5000));

    LinuxPingRunner runner({method});
    PingSettings settings = quick(3000ms);
    settings.count = 1;
    std::unique_ptr<PingRun> run = runner.start(v6 ? u"::1"_qs : u"127.0.0.1"_qs, settings);
    // The request leaves on the event loop's next turn; right after it the
    // loop is held up, as building a screen on a slow machine does. The reply
    // is back long before the loop reads it.
    constexpr auto held = 600ms;
    QTimer::singleShot(0, this, [held] { QThread::msleep(static_cast<unsigned long>(held.count())); });
    const Outcome outcome = await(*run);

    QVERIFY2(outcome.finished, qPrintable(outcome.failure.value_or(QString())));
    const PingRecord& reply = outcome.records.first();
    QVERIFY2(reply.response && reply.response->time, qPrintable(reply.toString()));
    QVERIFY2(*reply.response->time < held / 2, qPrintable(reply.toString()));
}

void TestPingRunner::repliesFromOthersDoNotCount_data()
{
    QTest::addColumn<Method>("method");
    QTest::newRow("datagram socket") << Method::datagramSocket;
    QTest::newRow("raw socket") << Method::rawSocket;
}

void TestPingRunner::repliesFromOthersDoNotCount()
{
    QFETCH(Method, method);
    if (!PrivateNetwork::isInside()) {
        QSKIP(qPrintable(u"Needs a private network namespace: "_qs + PrivateNetwork::reason()));
    }
    skipUnlessUsable(method, false);
    ImpostorReplies impostor({2});
    QVERIFY(impostor.isReady());

    LinuxPingRunner runner({method});
    std::unique_ptr<PingRun> run = runner.start(u"127.0.0.1"_qs, quick(400ms));
    const Outcome outcome = await(*run);

    QVERIFY2(outcome.finished, qPrintable(outcome.failure.value_or(QString())));
    QCOMPARE(outcome.records.size(), 4);
    // The first two heard only strangers: they timed out.
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(outcome.records[i].response && !outcome.records[i].response->time,
                 qPrintable(outcome.records[i].toString()));
    }
    QVERIFY2(outcome.records[2].response && outcome.records[2].response->time,
             qPrintable(outcome.records[2].toString()));
    QCOMPARE(outcome.records[2].response->ip.value_or(QHostAddress()), QHostAddress(u"127.0.0.1"_qs));
    QCOMPARE(outcome.records[3].summary->received, 1);
}

int main(int argc, char* argv[])
{
    // Before any thread exists: the namespace needs a single-threaded process.
    PrivateNetwork::enter();
    QCoreApplication application(argc, argv);
    TestPingRunner test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ping_runner.moc"
