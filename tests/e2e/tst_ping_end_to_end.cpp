// The app's pings in a real overlay network: connected through the real
// command line in the lab's client namespace, this process joins that
// namespace and runs the VPN tab's server check and the device list's pings
// with the app's own runner, forced through each of its ways in turn
// (datagram socket, raw socket, ping program). The lighthouse (one hop away,
// answering in well under a millisecond), alpha (direct) and bravo (through
// the relay) must all read as reachable, while both screens ping the
// lighthouse at the same time over one runner, as the app does.
#include "lab_fixture.h"

#include "platform/linux/linux_ping_runner.h"
#include "screens/devices/public_device_list_state.h"
#include "screens/vpn/vpn_tab_state.h"
#include "services/config_service.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;
using Method = LinuxPingRunner::Method;

Q_DECLARE_METATYPE(halvex::LinuxPingRunner::Method)

namespace {

const QString lighthouseIp = QStringLiteral("10.42.0.1");
const QString alphaIp = QStringLiteral("10.42.0.11");
const QString bravoIp = QStringLiteral("10.42.0.12");

// Moves this thread, and so every socket, process and thread it makes from
// now on, into a network namespace; back out when it goes.
class InsideNetns final
{
public:
    explicit InsideNetns(const QString& name)
    {
        m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(qPrintable(u"/var/run/netns/"_qs + name), O_RDONLY | O_CLOEXEC);
        m_inside = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            ::close(target);
        }
    }
    ~InsideNetns()
    {
        if (m_inside) {
            ::setns(m_home, CLONE_NEWNET);
        }
        if (m_home >= 0) {
            ::close(m_home);
        }
    }
    InsideNetns(const InsideNetns&) = delete;
    InsideNetns& operator=(const InsideNetns&) = delete;

    bool inside() const { return m_inside; }

private:
    int m_home = -1;
    bool m_inside = false;
};

QString statusName(std::optional<PingStatus> status)
{
    if (!status) {
        return QStringLiteral("none");
    }
    switch (*status) {
    case PingStatus::pending:
        return QStringLiteral("pending");
    case PingStatus::pinging:
        return QStringLiteral("pinging");
    case PingStatus::success:
        return QStringLiteral("success");
    case PingStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

class TestPingEndToEnd final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Lab> m_lab;
    QTemporaryDir m_dir;

    QString app() const { return QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"); }
    QProcessEnvironment user() const { return appUserEnvironment(m_dir.path(), QStringLiteral("ada")); }

    CommandRun cli(const QStringList& arguments)
    {
        return m_lab->inNetns(QStringLiteral("client"), QStringList{app()} + arguments, user(), 180000);
    }

    // The client namespace's own setting: which groups may open ICMP datagram sockets.
    bool setPingGroupRange(const QString& range)
    {
        return m_lab
                   ->inNetns(
                       QStringLiteral("client"),
                       {QStringLiteral("sysctl"), QStringLiteral("-qw"), u"net.ipv4.ping_group_range="_qs + range})
                   .exitCode == 0;
    }

private slots:
    void initTestCase()
    {
        const QString reason = Lab::unavailableReason();
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QVERIFY(m_dir.isValid());
        m_lab = std::make_unique<Lab>(QStringLiteral("hxpg%1").arg(::getpid() % 10000));
        QVERIFY2(m_lab->up(), qPrintable(m_lab->lastOutput()));

        const CommandRun import = cli({QStringLiteral("import"), m_lab->clientConfig()});
        QVERIFY2(import.exitCode == 0, qPrintable(import.err));
        const CommandRun connect = cli({QStringLiteral("connect"), QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY2(connect.exitCode == 0, qPrintable(connect.out + connect.err.right(3000)));
        // The stored document, as the app's screens get it.
        ConfigService::setStorePath(user().value(QStringLiteral("XDG_CONFIG_HOME")) +
                                    QStringLiteral("/halvex-cloud/halvex-cloud.ini"));
        QVERIFY(ConfigService::loadSavedConfig().has_value());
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

    void everyNodeAnswersEachWay_data()
    {
        QTest::addColumn<Method>("method");
        QTest::newRow("datagram socket") << Method::datagramSocket;
        QTest::newRow("raw socket") << Method::rawSocket;
        QTest::newRow("ping program") << Method::program;
    }

    void everyNodeAnswersEachWay()
    {
        QFETCH(Method, method);
        if (method == Method::datagramSocket) {
            // This machine's "1 0" lets nobody open one, not even root.
            QVERIFY(setPingGroupRange(QStringLiteral("0 0")));
        }
        auto closeDatagrams = qScopeGuard([this] { setPingGroupRange(QStringLiteral("1 0")); });

        const InsideNetns inside(m_lab->clientNetns());
        QVERIFY(inside.inside());
        const QString document = *ConfigService::loadSavedConfig();
        LinuxPingRunner runner({method});

        // The VPN tab and the Devices tab at once, over the one runner.
        VpnTabState vpnTab(
            runner, [document] { return std::optional<QString>(document); }, 10s);
        QStringList console;
        PublicDeviceListOptions options;
        options.console = [&console](const QString& line) {
            console.append(line);
        };
        PublicDeviceListState deviceList({document,
                                          nullptr,
                                          &runner,
                                          [] {
                                          }},
                                         options);
        QCoro::Task<void> fetch = deviceList._fetchPublicDevices();
        vpnTab.setConnected(true);

        QVERIFY(QTest::qWaitFor([&] { return !vpnTab.pingInProgress(); }, 20000));
        QCOMPARE(runner.method(icmp::Family::v4), std::optional<Method>(method));
        QVERIFY2(vpnTab.pingStatus() == ServerPingStatus::success, qPrintable(console.join(u'\n')));
        QVERIFY(vpnTab.latencyMs().has_value());

        const DeviceListModel& model = deviceList.model();
        const auto settled = [&model] {
            for (int row = 0; row < model.rowCount(); ++row) {
                const std::optional<PingStatus> ping = model.cardAt(row).ping;
                if (!ping || *ping == PingStatus::pinging || *ping == PingStatus::pending) {
                    return false;
                }
            }
            return model.rowCount() > 0;
        };
        QVERIFY2(QTest::qWaitFor(settled, 30000), qPrintable(console.join(u'\n')));
        QStringList outcomes;
        for (int row = 0; row < model.rowCount(); ++row) {
            outcomes << model.cardAt(row).title + u'=' + statusName(model.cardAt(row).ping);
        }
        const QStringList expected{
            QStringLiteral("lighthouse=success"), QStringLiteral("alpha=success"), QStringLiteral("bravo=success")};
        QVERIFY2(outcomes == expected, qPrintable(outcomes.join(u", ") + u'\n' + console.join(u'\n')));
    }

    // What the pings went through: alpha directly, bravo only through the
    // lighthouse (the lab cuts the client's direct path to it).
    void thePeersWereDirectAndRelayed()
    {
        QString tunnels;
        for (int attempt = 0; attempt < 15; ++attempt) {
            tunnels = cli({QStringLiteral("tunnels")}).out;
            if (tunnels.contains(bravoIp + QStringLiteral("\tbravo\tRelayed via lighthouse"))) {
                break;
            }
            QTest::qWait(1000);
        }
        QVERIFY2(tunnels.contains(alphaIp + QStringLiteral("\talpha\tDirect")), qPrintable(tunnels));
        QVERIFY2(tunnels.contains(bravoIp + QStringLiteral("\tbravo\tRelayed via lighthouse")), qPrintable(tunnels));
        QVERIFY2(tunnels.contains(lighthouseIp + QStringLiteral("\tlighthouse\tDirect")), qPrintable(tunnels));
    }
};

QTEST_GUILESS_MAIN(TestPingEndToEnd)
#include "tst_ping_end_to_end.moc"
