// The tunnel's life with real nebula on the loopback: auto-connect brings a
// crashed nebula back and the last document back at start, only while it is
// on, and a user's stop always wins; a run that ends while its DNS servers
// are being set leaves none set. As root the test runs in a network
// namespace of its own, where nebula may make its tunnel device.
#include "loopback_overlay.h"
#include "service_under_test.h"
#include "support/foreign_listener.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace halvex;
using namespace halvex::test;
using halvex::tessarine::TunnelStatus;

using namespace Qt::StringLiterals;

namespace {

// Polls `done` every 50 ms and runs the event loop between polls through QTest::qWait, so the
// tunnel's timers and queued signals can move its state on while the test waits. It checks once
// more after the limit, so a condition that turns true during the last wait still counts: with the
// default 20000 ms, that is 400 polls plus a final check.
bool waitFor(const std::function<bool()>& done, int limitMs = 20000)
{
    for (int waited = 0; waited < limitMs; waited += 50) {
        if (done()) {
            return true;
        }
        QTest::qWait(50);
    }
    return done();
}

} // namespace

// Each test function, and each data row, gets a fresh overlay whose lighthouse init has already
// started; cleanup drops it, so no test starts from another test's overlay.
class TestTunnel final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackOverlay> m_overlay;

private slots:
    void init()
    {
        m_overlay = std::make_unique<LoopbackOverlay>();
        // A non-empty problem means this machine cannot host the overlay, so the test is skipped
        // rather than failed.
        if (!m_overlay->problem().isEmpty()) {
            QSKIP(qPrintable(m_overlay->problem()));
        }
        // The client documents the tests start point at this lighthouse, so it must be running
        // before any tunnel starts.
        QVERIFY(m_overlay->startLighthouse());
    }
    void cleanup() { m_overlay.reset(); }

    void aCrashIsRepairedOnlyWhileAutoConnectIsOn_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void aCrashIsRepairedOnlyWhileAutoConnectIsOn()
    {
        QFETCH(bool, autoConnect);
        ServiceUnderTest service("s");
        // Set before start, so the setting is already in the store when the crash comes.
        service.store().setAutoConnect(autoConnect);
        auto& tunnel = service.tunnel();
        QCOMPARE(tunnel.start(m_overlay->clientDocumentText()).httpStatus, 200);
        QVERIFY(waitFor([&] { return tunnel.status() == TunnelStatus::connected; }));
        // Remembered so that a restarted nebula can be told from the one that was killed.
        const pid_t first = tunnel.nebulaProcessId();
        QVERIFY(first > 0);

        ::kill(first, SIGKILL);
        // SIGKILL gives nebula no chance to shut down in order, so the tunnel sees an end it never
        // asked for. With auto-connect on, the test needs a new, nonzero process id that differs
        // from the first one and a connected status.
        if (autoConnect) {
            QVERIFY(waitFor([&] {
                return tunnel.status() == TunnelStatus::connected && tunnel.nebulaProcessId() != first &&
                       tunnel.nebulaProcessId() != 0;
            }));
            QVERIFY(service.log().text().find("Auto-connect: starting nebula") != std::string::npos);
        } else {
            QVERIFY(waitFor([&] { return tunnel.status() == TunnelStatus::failed; }));
            // Well past the restart delay: still down.
            QTest::qWait(800);
            // A process id of 0 is how the tunnel reports that no nebula runs, so failed here
            // means down, not restarting.
            QCOMPARE(tunnel.status(), TunnelStatus::failed);
            QCOMPARE(tunnel.nebulaProcessId(), 0);
        }
        // Both rows must log the unrequested end, whether or not a restart follows it.
        QVERIFY(service.log().text().find("nebula ended by itself") != std::string::npos);
        // Stop must bring the status to disconnected from connected in one row and from failed in
        // the other.
        tunnel.stop();
        QCOMPARE(tunnel.status(), TunnelStatus::disconnected);
    }

    void aStopWinsOverAPendingRestart()
    {
        auto timings = ServiceUnderTest::fastTimings();
        // 600 ms opens a window between the failure and the restart that the stop can land in.
        timings.firstRestartDelay = std::chrono::milliseconds(600);
        ServiceUnderTest service("s", timings);
        service.store().setAutoConnect(true);
        auto& tunnel = service.tunnel();
        QCOMPARE(tunnel.start(m_overlay->clientDocumentText()).httpStatus, 200);
        ::kill(tunnel.nebulaProcessId(), SIGKILL);
        // Failed is the state held while the restart is pending, so the stop below comes before
        // the restart delay has run out.
        QVERIFY(waitFor([&] { return tunnel.status() == TunnelStatus::failed; }));
        tunnel.stop();
        // Twice the restart delay, so a restart the stop had not cancelled would have happened by
        // now.
        QTest::qWait(1200);
        QCOMPARE(tunnel.status(), TunnelStatus::disconnected);
        QCOMPARE(tunnel.nebulaProcessId(), 0);
    }

    void theLastDocumentComesBackAtStart_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("expectUp");
        // The third row has auto-connect off, yet the tunnel comes up: the resume marker alone is
        // enough.
        QTest::newRow("auto-connect on") << true << false << true;
        QTest::newRow("auto-connect off") << false << false << false;
        QTest::newRow("after an update with a tunnel up") << false << true << true;
    }
    void theLastDocumentComesBackAtStart()
    {
        QFETCH(bool, autoConnect);
        QFETCH(bool, resume);
        QFETCH(bool, expectUp);
        ServiceUnderTest service("s");
        // The store is filled before resumeAfterStart, as it would be when the service starts
        // again with state left by an earlier run.
        service.store().setLastDocument(m_overlay->clientDocumentText());
        service.store().setAutoConnect(autoConnect);
        if (resume) {
            service.store().setResume();
        }
        service.tunnel().resumeAfterStart();
        if (expectUp) {
            QVERIFY(waitFor([&] { return service.tunnel().status() == TunnelStatus::connected; }));
        } else {
            // Long enough for a start to have shown itself had one been made.
            QTest::qWait(500);
            QCOMPARE(service.tunnel().status(), TunnelStatus::disconnected);
        }
        // The update's marker works once.
        QVERIFY(!service.store().takeResume());
    }

    // nebula ends between its interface coming up and the network's DNS
    // servers being set, which its end cannot take back before they are.
    void aRunThatEndsWhileDnsIsSetLeavesNoDnsBehind()
    {
        // Setting DNS needs a tunnel device and root, so outside the namespace entered in main the
        // test is skipped.
        if (!RootNetworkNamespace::reason().isEmpty()) {
            QSKIP(qPrintable(RootNetworkNamespace::reason()));
        }
        if (!QFileInfo::exists(QStringLiteral("/dev/net/tun"))) {
            QSKIP("no /dev/net/tun here");
        }
        // resolv.conf, the state directory and the journal all live here, so the test changes no
        // file of the system's own.
        QTemporaryDir dir;
        const QString resolvConf = dir.filePath(QStringLiteral("resolv.conf"));
        const QByteArray original = "nameserver 192.0.2.53\n";
        {
            QFile file(resolvConf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        // The tunnel is built by hand rather than through ServiceUnderTest so that its
        // NetworkSetup::Places can point at the temporary resolv.conf.
        tessarine::ServicePaths paths;
        paths.stateDir = dir.filePath(QStringLiteral("state")).toStdString();
        paths.nebula = "nebula";
        tessarine::ServiceLog log(paths.logFile());
        tessarine::StateStore store(paths);
        tessarine::NetworkSetup::Places places{paths.networkJournalFile(),
                                               resolvConf.toStdString(),
                                               dir.filePath(QStringLiteral("no-resolved")).toStdString()};
        tessarine::Tunnel tunnel(store, log, ServiceUnderTest::fastTimings(), places);
        // The hook runs between the interface coming up and DNS being set. It kills nebula and
        // waits until the tunnel reports failed, so the run ends inside exactly that window.
        tunnel.setBeforeDnsHook([&tunnel] {
            ::kill(tunnel.nebulaProcessId(), SIGKILL);
            QVERIFY(waitFor([&tunnel] { return tunnel.status() == TunnelStatus::failed; }));
        });

        tessarine::Json document = m_overlay->clientDocument();
        // An enabled tun device makes nebula create an interface, and the DNS addresses give the
        // start something to set.
        document["tun"] = {{"disabled", false}, {"dev", "hxdns0"}};
        document["tsrn_dns_addresses"] = LoopbackOverlay::lighthouseIp;
        const tessarine::StartOutcome outcome = tunnel.start(document.dump());

        // The start must report failure; on a mismatch the outcome's message is printed.
        QVERIFY2(outcome.httpStatus == 500, outcome.message.c_str());
        QFile file(resolvConf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must match the original byte for byte, and the journal must be gone, so no
        // change to the network is left to undo.
        QCOMPARE(file.readAll(), original);
        QVERIFY(!std::filesystem::exists(paths.networkJournalFile()));
    }

    // Starting again while a tunnel runs must give a new nebula and end the first one.
    void aNewDocumentReplacesTheRunningTunnel()
    {
        ServiceUnderTest service("s");
        auto& tunnel = service.tunnel();
        QCOMPARE(tunnel.start(m_overlay->clientDocumentText()).httpStatus, 200);
        const pid_t first = tunnel.nebulaProcessId();
        QCOMPARE(tunnel.start(m_overlay->clientDocumentText()).httpStatus, 200);
        QVERIFY(tunnel.nebulaProcessId() != first);
        // The first nebula is gone, not left running beside the second.
        QVERIFY(waitFor([first] { return ::kill(first, 0) != 0; }, 5000));
        QVERIFY(waitFor([&] { return tunnel.status() == TunnelStatus::connected; }));
    }
};

// The namespace is entered before QCoreApplication and qExec, so every nebula the tests start runs
// inside it.
int main(int argc, char* argv[])
{
    // Before any thread exists; as root only.
    RootNetworkNamespace::enter();
    QCoreApplication application(argc, argv);
    TestTunnel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tunnel.moc"
