// The unchanged app, through its command line, in the lab's client namespace:
// it installs the service from the build tree, imports the lab's document,
// connects, lists the devices, sees one peer directly and one through the
// relay, pings both, blocks and allows a device, disconnects, and leaves the
// reconnecting to a restarted service only while auto-connect is on. A
// second user is refused until re-pairing takes the service over.
#include "lab_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace halvex::test;

namespace {

// Overlay addresses of alpha, bravo and the client as the app's device and tunnel listings must
// print them; alpha pings and connects to the client at clientIp.
const QString alphaIp = QStringLiteral("10.42.0.11");
const QString bravoIp = QStringLiteral("10.42.0.12");
const QString clientIp = QStringLiteral("10.42.0.100");
// The helper listener in the client namespace and alpha's bash connection both use this port, so
// they must agree on it.
constexpr int listenPort = 7777;

} // namespace

// QTest runs the private slots in declaration order, and each one builds on what the earlier ones
// left: the import and connect first, then the listings, then blocking with the listener, then the
// crashes, then the second user.
class TestAppEndToEnd final : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase and reset in cleanupTestCase only after the service is uninstalled, so
    // the lab comes down last.
    std::unique_ptr<Lab> m_lab;
    // Root of every user's home and of the service's shared state and install folders, through
    // appUserEnvironment; crashService reads the pid file from here.
    QTemporaryDir m_dir;
    // Started in aBlockedDeviceIsKeptOutUntilAllowed and kept running until cleanupTestCase, so it
    // outlives that slot.
    std::unique_ptr<QProcess> m_listener;

    // HALVEX_BINARY_DIR is joined to the rest of the literal at compile time.
    QString app() const { return QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"); }

    // One user of the app: its own settings (and so its own secret).
    QProcessEnvironment user(const QString& name) const { return appUserEnvironment(m_dir.path(), name); }

    // Runs the app inside the client namespace as the named user, ada by default; another name
    // gets its own settings and so its own secret.
    CommandRun cli(const QStringList& arguments, const QString& who = QStringLiteral("ada"), int limitMs = 180000)
    {
        return m_lab->inNetns(QStringLiteral("client"), QStringList{app()} + arguments, user(who), limitMs);
    }

    // Plain commands in any node run with the system environment and a 30 s limit rather than the
    // app's 180 s.
    CommandRun inNode(const QString& node, const QStringList& command, int limitMs = 30000)
    {
        return m_lab->inNetns(node, command, QProcessEnvironment::systemEnvironment(), limitMs);
    }

    // alpha reaches the client over the overlay at all (pings are let in
    // whatever the allowed devices), so a refused TCP connection below is
    // the firewall's doing, not a tunnel still coming up.
    bool alphaPingsTheClient()
    {
        // Three pings half a second apart, each waiting up to 5 s; ping exits 0 once any reply has
        // come back.
        return inNode(QStringLiteral("alpha"),
                      {QStringLiteral("ping"),
                       QStringLiteral("-c3"),
                       QStringLiteral("-i0.5"),
                       QStringLiteral("-W5"),
                       clientIp})
                   .exitCode == 0;
    }

    // Whether a TCP connection from alpha to the client's listener is answered.
    bool alphaGetsThrough()
    {
        // timeout ends bash after 4 s, so a connection that is dropped rather than refused still
        // returns, with a non-zero exit; head reads only the listener's first line.
        const CommandRun run =
            inNode(QStringLiteral("alpha"),
                   {QStringLiteral("timeout"),
                    QStringLiteral("4"),
                    QStringLiteral("bash"),
                    QStringLiteral("-c"),
                    QStringLiteral("exec 3<>/dev/tcp/%1/%2 && head -1 <&3").arg(clientIp).arg(listenPort)});
        // The exit code alone is not enough; the listener's first line must also carry "hello".
        return run.exitCode == 0 && run.out.contains(QLatin1String("hello"));
    }

    QString statusWord(const QString& who = QStringLiteral("ada"))
    {
        // Only the first line counts, e.g. "Connected\n..." gives "Connected".
        return cli({QStringLiteral("status")}, who).out.section(u'\n', 0, 0);
    }

    // Always asks about ada; it checks every 2 s, so 40 gives up to 20 status calls (at 0, 2, … 38
    // s), each of which may itself take up to 180 s.
    bool waitForStatus(const QString& word, int limitSeconds)
    {
        for (int second = 0; second < limitSeconds; second += 2) {
            if (statusWord() == word) {
                return true;
            }
            QTest::qWait(2000);
        }
        return false;
    }

    // Ends the service process the way a crash would; its supervisor starts it again.
    void crashService()
    {
        // The pid file names the supervisor, not the service; the service is the first pid in the
        // supervisor's children list, e.g. "4312 4400" gives 4312.
        QFile pidFile(m_dir.filePath(QStringLiteral("service-state/tessarine.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QString supervisor = QString::fromUtf8(pidFile.readAll()).trimmed();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(supervisor));
        QVERIFY(children.open(QIODevice::ReadOnly));
        const pid_t service = QString::fromUtf8(children.readAll()).trimmed().section(u' ', 0, 0).toInt();
        // toInt gives 0 for an empty or unreadable list, and 1 is init; both are refused here.
        QVERIFY(service > 1);
        // SIGKILL cannot be caught, so the service gets no chance to tidy up, just as in a crash.
        QCOMPARE(::kill(service, SIGKILL), 0);
    }

private slots:
    // The whole class is skipped when no lab can run here; the name takes the pid modulo 10000,
    // e.g. pid 123456 gives "hxapp3456".
    void initTestCase()
    {
        const QString reason = Lab::unavailableReason();
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QVERIFY(m_dir.isValid());
        m_lab = std::make_unique<Lab>(QStringLiteral("hxapp%1").arg(::getpid() % 10000));
        QVERIFY2(m_lab->up(), qPrintable(m_lab->lastOutput()));
    }

    // The listener runs inside the client namespace, so it is stopped before the lab goes; the
    // uninstall runs with ada's environment, which points at the same shared service folders.
    void cleanupTestCase()
    {
        if (m_listener) {
            m_listener->terminate();
            m_listener->waitForFinished(5000);
            m_listener.reset();
        }
        if (m_lab) {
            m_lab->inNetns(QStringLiteral("client"),
                           {QStringLiteral(HALVEX_BINARY_DIR "/lib/halvex-cloud/tessarine-linux-amd64"),
                            QStringLiteral("uninstall")},
                           user(QStringLiteral("ada")));
            m_lab.reset();
        }
    }

    // The binary appearing in the shared service-bin folder shows that connect installed the
    // service from the build tree.
    void installsImportsAndConnects()
    {
        const CommandRun import = cli({QStringLiteral("import"), m_lab->clientConfig()});
        QVERIFY2(import.exitCode == 0, qPrintable(import.err));
        QVERIFY(import.out.contains(QLatin1String("Config uploaded successfully!")));

        const CommandRun connect = cli({QStringLiteral("connect"), QStringLiteral("--timeout"), QStringLiteral("60")});
        // On failure, the message holds all of stdout and the last 3000 characters of stderr.
        QVERIFY2(connect.exitCode == 0, qPrintable(connect.out + connect.err.right(3000)));
        QCOMPARE(connect.out.trimmed(), QStringLiteral("Connected"));
        QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("service-bin/tessarine"))));
    }

    // The listing is tab-separated as address, name, owner and roles; the lighthouse has no owner,
    // so its line has two tabs in a row.
    void listsDevicesPingsAndSeesDirectAndRelayedPaths()
    {
        const CommandRun devices = cli({QStringLiteral("devices")});
        QVERIFY2(devices.exitCode == 0, qPrintable(devices.err.right(2000)));
        QVERIFY(devices.out.contains(alphaIp + QStringLiteral("\talpha\tada\texit-node")));
        QVERIFY(devices.out.contains(bravoIp + QStringLiteral("\tbravo\tbob")));
        QVERIFY(devices.out.contains(QStringLiteral("10.42.0.1\tlighthouse\t\tlighthouse,relay")));

        // These pings also make the tunnels, so the listing below has paths to report.
        for (const QString& peer : {alphaIp, bravoIp}) {
            const CommandRun ping = inNode(
                QStringLiteral("client"),
                {QStringLiteral("ping"), QStringLiteral("-c3"), QStringLiteral("-i0.5"), QStringLiteral("-W5"), peer});
            QVERIFY2(ping.exitCode == 0, qPrintable(peer + u'\n' + ping.out));
        }

        QString tunnels;
        // The relayed path can show up later than the direct one, so the listing is polled up to
        // 15 times, one second apart.
        for (int attempt = 0; attempt < 15; ++attempt) {
            tunnels = cli({QStringLiteral("tunnels")}).out;
            if (tunnels.contains(bravoIp + QStringLiteral("\tbravo\tRelayed via lighthouse"))) {
                break;
            }
            QTest::qWait(1000);
        }
        // alpha is reached directly at its underlay address and port.
        QVERIFY2(tunnels.contains(alphaIp + QStringLiteral("\talpha\tDirect · 192.0.2.11:4242")), qPrintable(tunnels));
        QVERIFY2(tunnels.contains(bravoIp + QStringLiteral("\tbravo\tRelayed via lighthouse")), qPrintable(tunnels));
        QVERIFY2(tunnels.contains(QStringLiteral("lighthouse.lab → 192.0.2.1:4242")), qPrintable(tunnels));
    }

    // ip netns exec puts the helper in the client namespace; its first output, within 10 s, is
    // taken as the sign that it is listening.
    void aBlockedDeviceIsKeptOutUntilAllowed()
    {
        m_listener = std::make_unique<QProcess>();
        m_listener->start(QStringLiteral("ip"),
                          {QStringLiteral("netns"),
                           QStringLiteral("exec"),
                           m_lab->clientNetns(),
                           QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_lab_helper"),
                           QStringLiteral("listen"),
                           QString::number(listenPort)});
        QVERIFY(m_listener->waitForReadyRead(10000));

        // block only changes the settings; stderr tells the user to reconnect, and the reconnect
        // below applies it, after which alpha's ping still passes but its TCP connection does not.
        const CommandRun block = cli({QStringLiteral("block"), QStringLiteral("alpha")});
        QCOMPARE(block.exitCode, 0);
        QVERIFY(block.out.contains(QLatin1String("alpha is now blocked")));
        QVERIFY2(block.err.contains(QLatin1String("run halvex_cloud reconnect")), qPrintable(block.err.right(1000)));
        const CommandRun blocked = cli({QStringLiteral("reconnect")});
        QVERIFY2(blocked.exitCode == 0, qPrintable(blocked.out + blocked.err.right(2000)));
        QVERIFY(alphaPingsTheClient());
        QVERIFY(!alphaGetsThrough());

        // allow and a reconnect undo the block, and the same two checks now both pass.
        QCOMPARE(cli({QStringLiteral("allow"), QStringLiteral("alpha")}).exitCode, 0);
        const CommandRun allowed = cli({QStringLiteral("reconnect")});
        QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.out + allowed.err.right(2000)));
        QVERIFY(alphaPingsTheClient());
        QVERIFY(alphaGetsThrough());
    }

    // With auto-connect on, a disconnected service that is killed comes back connected within 40 s
    // and alpha answers; with it off, it is still disconnected 5 s after the restart.
    void aRestartedServiceReconnectsOnlyWhileAutoConnectIsOn()
    {
        QCOMPARE(cli({QStringLiteral("auto-connect"), QStringLiteral("on")}).exitCode, 0);
        const CommandRun disconnect = cli({QStringLiteral("disconnect")});
        QCOMPARE(disconnect.exitCode, 0);
        QCOMPARE(disconnect.out.trimmed(), QStringLiteral("Disconnected"));
        QCOMPARE(statusWord(), QStringLiteral("Disconnected"));

        crashService();
        QVERIFY(waitForStatus(QStringLiteral("Connected"), 40));
        QVERIFY(inNode(QStringLiteral("client"),
                       {QStringLiteral("ping"),
                        QStringLiteral("-c3"),
                        QStringLiteral("-i0.5"),
                        QStringLiteral("-W5"),
                        alphaIp})
                    .exitCode == 0);

        QCOMPARE(cli({QStringLiteral("auto-connect"), QStringLiteral("off")}).exitCode, 0);
        QCOMPARE(cli({QStringLiteral("disconnect")}).exitCode, 0);
        crashService();
        QTest::qWait(5000);
        QCOMPARE(statusWord(), QStringLiteral("Disconnected"));
    }

    // bob's own settings give a secret the service does not know, so it exits 3 with a re-pair
    // hint; once bob re-pairs, he is accepted and ada gets 3 in turn.
    void aSecondUserIsRefusedUntilRePairing()
    {
        const CommandRun refused = cli({QStringLiteral("status")}, QStringLiteral("bob"));
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains(QLatin1String("Re-pair")), qPrintable(refused.err.right(2000)));

        const CommandRun repair = cli({QStringLiteral("re-pair")}, QStringLiteral("bob"));
        QVERIFY2(repair.exitCode == 0, qPrintable(repair.err.right(2000)));
        const CommandRun accepted = cli({QStringLiteral("status")}, QStringLiteral("bob"));
        QVERIFY2(accepted.exitCode == 0, qPrintable(accepted.err.right(3000)));
        QCOMPARE(cli({QStringLiteral("status")}, QStringLiteral("ada")).exitCode, 3);
    }
};

// A QCoreApplication without a GUI is enough to drive QProcess and QTest::qWait.
QTEST_GUILESS_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
