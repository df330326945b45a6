// The exit node and the network's DNS through the unchanged app's command
// line in the lab: with alpha chosen as exit node the client reaches the web
// server beyond alpha and nothing else carries its traffic; without it the
// server is out of reach; the lighthouse's DNS names the peers only while
// connected; and after each disconnect, and after a killed service comes
// back, the client's routes and resolver file are exactly what they were.
#include "lab_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace halvex::test;

namespace {

const QString alphaIp = QStringLiteral("10.42.0.11");
const QString outsideServer = QStringLiteral("198.51.100.80");

// What a connection may change on the client, and must give back.
struct NetworkState
{
    QString routes;
    QString routes6;
    QByteArray resolvConf;

    bool operator==(const NetworkState&) const = default;
    QString describe() const
    {
        return QStringLiteral("ip route:\n%1ip -6 route:\n%2resolv.conf:\n%3")
            .arg(routes, routes6, QString::fromUtf8(resolvConf));
    }
};

} // namespace

class TestExitNodeEndToEnd final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Lab> m_lab;
    QTemporaryDir m_dir;
    NetworkState m_before;

    QString app() const { return QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"); }

    QProcessEnvironment user() const { return appUserEnvironment(m_dir.path(), QStringLiteral("ada")); }

    CommandRun cli(const QStringList& arguments)
    {
        return m_lab->inNetns(QStringLiteral("client"), QStringList{app()} + arguments, user(), 180000);
    }

    CommandRun inClient(const QStringList& command)
    {
        return m_lab->inNetns(QStringLiteral("client"), command, QProcessEnvironment::systemEnvironment(), 30000);
    }

    NetworkState clientNetwork()
    {
        NetworkState state;
        state.routes = inClient({QStringLiteral("ip"), QStringLiteral("route")}).out;
        state.routes6 = inClient({QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("route")}).out;
        QFile file(QStringLiteral("/etc/netns/%1/resolv.conf").arg(m_lab->clientNetns()));
        if (file.open(QIODevice::ReadOnly)) {
            state.resolvConf = file.readAll();
        }
        return state;
    }

    // The page of the web server beyond alpha, or empty when it is out of reach.
    QString outsidePage()
    {
        const CommandRun run =
            inClient({QStringLiteral("timeout"),
                      QStringLiteral("5"),
                      QStringLiteral("bash"),
                      QStringLiteral("-c"),
                      QStringLiteral("exec 3<>/dev/tcp/%1/8080 && printf 'GET / HTTP/1.0\\r\\n\\r\\n' >&3 && cat <&3")
                          .arg(outsideServer)});
        return run.exitCode == 0 ? run.out : QString();
    }

    // The tunnel to the exit node is made by the first packets for it, after
    // the connect has already ended: the first fetch may fall in that gap.
    QString outsidePageOnceReachable()
    {
        QString page;
        for (int attempt = 0; attempt < 3 && page.isEmpty(); ++attempt) {
            page = outsidePage();
        }
        return page;
    }

    QString resolved(const QString& name)
    {
        return inClient({QStringLiteral("getent"), QStringLiteral("hosts"), name}).out.simplified();
    }

    // Connects and gives what went wrong, or nothing.
    QString connect()
    {
        const CommandRun connect = cli({QStringLiteral("connect"), QStringLiteral("--timeout"), QStringLiteral("60")});
        if (connect.exitCode != 0 || !clientNetwork().routes.contains(QLatin1String("dev nebula1"))) {
            return connect.out + connect.err.right(3000);
        }
        return {};
    }

    QString comparedWithBefore(const NetworkState& after) const
    {
        return QStringLiteral("before:\n") + m_before.describe() + QStringLiteral("\nafter:\n") + after.describe();
    }

    // The app reads a connection's outcome from the service's log, which a
    // running service keeps; a new one starts each scenario with a clean log.
    bool restartService()
    {
        if (!crashService()) {
            return false;
        }
        for (int attempt = 0; attempt < 30; ++attempt) {
            QTest::qWait(1000);
            const CommandRun status = cli({QStringLiteral("status")});
            if (status.exitCode == 0 && status.out.startsWith(QLatin1String("Disconnected"))) {
                return true;
            }
        }
        return false;
    }

    // Ends the service the way a crash would; its supervisor starts it again.
    bool crashService()
    {
        QFile pidFile(m_dir.filePath(QStringLiteral("service-state/tessarine.pid")));
        if (!pidFile.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QString supervisor = QString::fromUtf8(pidFile.readAll()).trimmed();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(supervisor));
        if (!children.open(QIODevice::ReadOnly)) {
            return false;
        }
        const pid_t service = QString::fromUtf8(children.readAll()).trimmed().section(u' ', 0, 0).toInt();
        return service > 1 && ::kill(service, SIGKILL) == 0;
    }

private slots:
    void initTestCase()
    {
        const QString reason = Lab::unavailableReason();
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QVERIFY(m_dir.isValid());
        m_lab = std::make_unique<Lab>(QStringLiteral("hxexit%1").arg(::getpid() % 10000));
        QVERIFY2(m_lab->up(), qPrintable(m_lab->lastOutput()));
        const CommandRun import = cli({QStringLiteral("import"), m_lab->clientConfig()});
        QVERIFY2(import.exitCode == 0, qPrintable(import.err));
        QCOMPARE(cli({QStringLiteral("auto-connect"), QStringLiteral("off")}).exitCode, 0);
        m_before = clientNetwork();
        QVERIFY(m_before.resolvConf.contains("nameserver 127.0.0.1"));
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
    }

    void withoutExitNodeOnlyTheDnsChanges()
    {
        // No exit node is chosen until the next test chooses one.
        const QString failure = connect();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const NetworkState during = clientNetwork();
        QVERIFY2(during.resolvConf.contains("nameserver 10.42.0.1\n"), during.resolvConf.constData());
        QVERIFY2(!during.routes.contains(QLatin1String("0.0.0.0/1")), qPrintable(during.routes));
        QVERIFY2(!during.routes6.contains(QLatin1String("unreachable")), qPrintable(during.routes6));
        QVERIFY2(resolved(QStringLiteral("alpha")).startsWith(alphaIp), qPrintable(during.describe()));
        QVERIFY(outsidePage().isEmpty());

        QCOMPARE(cli({QStringLiteral("disconnect")}).exitCode, 0);
        const NetworkState after = clientNetwork();
        QVERIFY2(after == m_before, qPrintable(comparedWithBefore(after)));
        QVERIFY(resolved(QStringLiteral("alpha")).isEmpty());
        QVERIFY(restartService());
    }

    void theExitNodeCarriesAllTraffic()
    {
        QCOMPARE(cli({QStringLiteral("exit-node"), alphaIp}).exitCode, 0);
        const QString failure = connect();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const NetworkState during = clientNetwork();
        QVERIFY2(during.routes.contains(QLatin1String("0.0.0.0/1 dev nebula1")), qPrintable(during.routes));
        QVERIFY2(during.routes.contains(QLatin1String("128.0.0.0/1 dev nebula1")), qPrintable(during.routes));
        // The lighthouse stays on the underlay, or the tunnel would carry itself.
        QVERIFY2(during.routes.contains(QLatin1String("192.0.2.1 dev eth0")), qPrintable(during.routes));
        QVERIFY2(during.routes6.contains(QLatin1String("unreachable ::/1")), qPrintable(during.routes6));
        QVERIFY2(during.routes6.contains(QLatin1String("unreachable 8000::/1")), qPrintable(during.routes6));
        QVERIFY(during.resolvConf.contains("nameserver 10.42.0.1\n"));
        QCOMPARE(outsidePageOnceReachable().section(u'\n', -2).trimmed(), QStringLiteral("outside"));
        QVERIFY(resolved(QStringLiteral("alpha")).startsWith(alphaIp));

        QCOMPARE(cli({QStringLiteral("disconnect")}).exitCode, 0);
        const NetworkState after = clientNetwork();
        QVERIFY2(after == m_before, qPrintable(comparedWithBefore(after)));
        QVERIFY(outsidePage().isEmpty());
        QVERIFY(restartService());
    }

    void aKilledServiceTakesItsChangesBackWhenItReturns()
    {
        const QString failure = connect();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(clientNetwork().routes.contains(QLatin1String("0.0.0.0/1 dev nebula1")));
        QVERIFY(crashService());
        NetworkState after;
        for (int attempt = 0; attempt < 30 && after != m_before; ++attempt) {
            QTest::qWait(1000);
            after = clientNetwork();
        }
        QVERIFY2(after == m_before,
                 qPrintable(QStringLiteral("before:\n") + m_before.describe() + QStringLiteral("\nafter:\n") +
                            after.describe()));
        QCOMPARE(cli({QStringLiteral("status")}).out.section(u'\n', 0, 0), QStringLiteral("Disconnected"));
    }
};

QTEST_GUILESS_MAIN(TestExitNodeEndToEnd)
#include "tst_exit_node_end_to_end.moc"
