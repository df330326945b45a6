// A connection that says honestly whether the network answers, and heals by
// itself: in the lab, with the real app (its command line), the real service
// and real nebula.
//   (a) the lighthouse's link goes down: the app reports no contact, and
//       once the link is back, contact and the overlay ping return;
//   (b) the client moves to a new underlay address: the overlay works again
//       both ways without a command;
//   (c) the same while the machine sleeps, told by logind's PrepareForSleep
//       on a system bus of the test's own.
// HALVEX_RECOVERY_RUNS repeats each (for measuring); every run prints its times.
#include "lab_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex::test;

namespace {

const QString lighthouseIp = QStringLiteral("10.42.0.1");
const QString alphaIp = QStringLiteral("10.42.0.11");
const QString clientIp = QStringLiteral("10.42.0.100");
const QString noContact = QStringLiteral("No contact with the network");

int runs()
{
    return std::max(1, qEnvironmentVariableIntValue("HALVEX_RECOVERY_RUNS"));
}

} // namespace

class TestRecoveryEndToEnd final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Lab> m_lab;
    QTemporaryDir m_dir;
    QProcess m_systemBus;
    QString m_systemBusAddress;
    int m_addressSuffix = 100;

    QString app() const { return QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"); }

    QProcessEnvironment user() const
    {
        QProcessEnvironment environment = appUserEnvironment(m_dir.path(), QStringLiteral("ada"));
        // The service the app installs hears "logind" on the test's own bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
        return environment;
    }

    CommandRun cli(const QStringList& arguments, int limitMs = 180000)
    {
        return m_lab->inNetns(QStringLiteral("client"), QStringList{app()} + arguments, user(), limitMs);
    }

    CommandRun inNode(const QString& node, const QStringList& command, int limitMs = 30000)
    {
        return m_lab->inNetns(node, command, QProcessEnvironment::systemEnvironment(), limitMs);
    }

    CommandRun ip(const QStringList& arguments) { return runCommand(QStringLiteral("ip"), arguments); }

    bool pings(const QString& from, const QString& to)
    {
        return inNode(from, {QStringLiteral("ping"), QStringLiteral("-c1"), QStringLiteral("-W1"), to}).exitCode == 0;
    }

    // Seconds from `since` until `done` holds, looking again and again; none
    // when it still does not hold after `limitSeconds`.
    static std::optional<double>
    secondsUntil(const QElapsedTimer& since, const std::function<bool()>& done, int limitSeconds)
    {
        while (since.elapsed() < limitSeconds * 1000) {
            if (done()) {
                return since.elapsed() / 1000.0;
            }
            QTest::qWait(200);
        }
        return std::nullopt;
    }

    bool appReportsNoContact()
    {
        const CommandRun status = cli({QStringLiteral("status")}, 30000);
        return status.exitCode == 0 && status.out.contains(noContact) &&
               status.out.section(u'\n', 0, 0) == u"Connected";
    }

    bool appReportsContact()
    {
        const CommandRun status = cli({QStringLiteral("status")}, 30000);
        return status.exitCode == 0 && !status.out.contains(noContact) &&
               status.out.section(u'\n', 0, 0) == u"Connected";
    }

    // Moves the client to the next underlay address: the new one first, then
    // the old one goes (its route with it), as a DHCP renewal on a new network does.
    void moveClient()
    {
        const QString netns = m_lab->netns(QStringLiteral("client"));
        const QString old = QStringLiteral("192.0.2.%1/24").arg(m_addressSuffix);
        m_addressSuffix = m_addressSuffix == 100 ? 101 : 100;
        const QString next = QStringLiteral("192.0.2.%1/24").arg(m_addressSuffix);
        QCOMPARE(ip({QStringLiteral("-n"),
                     netns,
                     QStringLiteral("addr"),
                     QStringLiteral("add"),
                     next,
                     QStringLiteral("dev"),
                     QStringLiteral("eth0")})
                     .exitCode,
                 0);
        QCOMPARE(ip({QStringLiteral("-n"),
                     netns,
                     QStringLiteral("addr"),
                     QStringLiteral("del"),
                     old,
                     QStringLiteral("dev"),
                     QStringLiteral("eth0")})
                     .exitCode,
                 0);
    }

    void prepareForSleep(bool sleeping)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_systemBusAddress, QStringLiteral("logind"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(bus.send(signal));
    }

    // Both ways over the overlay: from the client (which roams by itself)
    // and to it (which needs the peers to learn where it went).
    void overlayWorksBothWaysWithin(int limitSeconds, const char* what)
    {
        QElapsedTimer since;
        since.start();
        const std::optional<double> out = secondsUntil(
            since, [this] { return pings(u"client"_qs, alphaIp); }, limitSeconds);
        QVERIFY2(out, "the client does not reach alpha again");
        const std::optional<double> in = secondsUntil(
            since, [this] { return pings(u"alpha"_qs, clientIp); }, limitSeconds);
        QVERIFY2(in, "alpha does not reach the client again");
        qInfo("%s: client to alpha after %.1f s, alpha to client after %.1f s", what, *out, *in);
    }

private slots:
    void initTestCase()
    {
        const QString reason = Lab::unavailableReason();
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QVERIFY(m_dir.isValid());
        m_systemBusAddress = u"unix:path="_qs + m_dir.filePath(QStringLiteral("system_bus_socket"));
        m_systemBus.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), u"--address="_qs + m_systemBusAddress});
        QVERIFY(m_systemBus.waitForStarted(5000));
        QTRY_VERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("system_bus_socket"))));

        m_lab = std::make_unique<Lab>(QStringLiteral("hxrec%1").arg(::getpid() % 10000));
        QVERIFY2(m_lab->up(), qPrintable(m_lab->lastOutput()));
        // Addresses are replaced as a desktop's network manager does: the
        // second one of a subnet takes over when the first goes.
        QCOMPARE(inNode(u"client"_qs,
                        {u"sysctl"_qs,
                         u"-qw"_qs,
                         u"net.ipv4.conf.all.promote_secondaries=1"_qs,
                         u"net.ipv4.conf.eth0.promote_secondaries=1"_qs})
                     .exitCode,
                 0);

        const CommandRun import = cli({QStringLiteral("import"), m_lab->clientConfig()});
        QVERIFY2(import.exitCode == 0, qPrintable(import.err));
        const CommandRun connect = cli({QStringLiteral("connect"), QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY2(connect.exitCode == 0, qPrintable(connect.out + connect.err.right(3000)));
        QVERIFY(pings(u"client"_qs, alphaIp));
        QVERIFY(pings(u"alpha"_qs, clientIp));
    }

    void cleanupTestCase()
    {
        if (m_lab) {
            m_lab->inNetns(QStringLiteral("client"),
                           {QStringLiteral(HALVEX_BINARY_DIR "/lib/halvex-cloud/tessarine-linux-amd64"),
                            QStringLiteral("uninstall")},
                           user());
            m_lab.reset();
        }
        m_systemBus.terminate();
        m_systemBus.waitForFinished(5000);
    }

    void aSilentLighthouseIsReportedAndItsReturnToo()
    {
        const QString lighthouseLink = QStringLiteral("p-lighthouse");
        const QString sw = m_lab->name() + QStringLiteral("-sw");
        for (int run = 0; run < runs(); ++run) {
            QTRY_VERIFY_WITH_TIMEOUT(appReportsContact(), 30000);
            QCOMPARE(ip({u"-n"_qs, sw, u"link"_qs, u"set"_qs, lighthouseLink, u"down"_qs}).exitCode, 0);
            QElapsedTimer down;
            down.start();
            const std::optional<double> lost = secondsUntil(
                down, [this] { return appReportsNoContact(); }, 20);
            QCOMPARE(ip({u"-n"_qs, sw, u"link"_qs, u"set"_qs, lighthouseLink, u"up"_qs}).exitCode, 0);
            QVERIFY2(lost, "no contact is not reported within 20 s");

            QElapsedTimer up;
            up.start();
            const std::optional<double> back = secondsUntil(
                up, [this] { return appReportsContact(); }, 15);
            QVERIFY2(back, "contact is not reported again within 15 s");
            const std::optional<double> ping = secondsUntil(
                up, [this] { return pings(u"client"_qs, lighthouseIp); }, 15);
            QVERIFY2(ping, "the lighthouse does not answer over the overlay within 15 s");
            qInfo("(a) no contact reported after %.1f s; back after %.1f s, overlay ping after %.1f s",
                  *lost,
                  *back,
                  *ping);
        }
    }

    void aNewUnderlayAddressHealsByItself()
    {
        for (int run = 0; run < runs(); ++run) {
            QVERIFY(pings(u"alpha"_qs, clientIp));
            moveClient();
            overlayWorksBothWaysWithin(10, "(b) new address");
        }
    }

    void aWakeFromSleepHealsByItself()
    {
        for (int run = 0; run < runs(); ++run) {
            QVERIFY(pings(u"alpha"_qs, clientIp));
            prepareForSleep(true);
            // While asleep the network changes; the service waits for the wake.
            QTest::qWait(500);
            moveClient();
            QTest::qWait(1500);
            prepareForSleep(false);
            overlayWorksBothWaysWithin(10, "(c) resume on a new address");
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryEndToEnd)
#include "tst_recovery_end_to_end.moc"
