/*
 * Runs DesktopVpnService::initialize() end to end against a ScriptableService and the scripts in
 * StandIns. For each mix of /status replies, running version and shipped version, it checks which
 * binary commands run and how many elevation prompts appear. init() builds a fresh settings store,
 * a started service and a client whose secret comes from that store, and cleanup() tears them down
 * with the client first. Each test scripts replies per endpoint, then waits on initialize() or
 * repairServicePairing() with awaitTask. It then inspects the recorded runs, requests, console
 * output and published status, and failures through the Exception text they throw.
 */
#include "core/errors.h"
#include "service_fixture.h"
#include "support/temp_settings.h"

#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

namespace {

// Expected pairingError() text after the service answers /status with 401; it is compared
// verbatim, so it must match the client's message exactly.
const QString pairingRejected = QStringLiteral(
    "The Tessarine service is running but did not accept this app's credentials (it is paired with another user "
    "account, or its secret file is missing). Re-pair to take ownership of the service - this requires "
    "administrator privileges and will disconnect any other account using it.");

} // namespace

// initialize() end to end: the secret from a real settings file, the service
// played by the scriptable loopback service, the shipped binary and pkexec
// by stand-in scripts.
class ServiceStartupTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test: the service is started before the options are built because options()
    // takes the running service, and the client is created last from those options.
    void init()
    {
        m_settings = std::make_unique<TempSettings>();
        m_service = std::make_unique<ScriptableService>();
        QVERIFY(m_service->start());
        m_standIns = std::make_unique<StandIns>();
        DesktopVpnServiceOptions options = m_standIns->options(*m_service, QString());
        options.loadSecret = nullptr; // the settings store's
        m_client = std::make_unique<DesktopVpnService>(options);
    }

    // Destroys the client before the service and scripts it talks to, and the temporary settings
    // last, so no test inherits state from the previous one.
    void cleanup()
    {
        m_client.reset();
        m_service.reset();
        m_standIns.reset();
        m_settings.reset();
    }

    // Each row gives the /status replies served in turn, the /version reply, what the shipped
    // binary prints as its version, the exit code of its update command, the binary commands
    // expected in order, and the expected number of elevation prompts.
    void startsTheServiceAsNeeded_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("status");
        QTest::addColumn<ScriptedReply>("version");
        QTest::addColumn<QByteArray>("shippedVersion");
        QTest::addColumn<QByteArray>("updateExit");
        QTest::addColumn<QStringList>("binaryCommands");
        QTest::addColumn<int>("prompts");

        const ScriptedReply up = ScriptedReply::json(200, message("disconnected"));
        const ScriptedReply down = ScriptedReply::drop();
        const QString version = QStringLiteral("version");
        const QString update = QStringLiteral("update");
        const QString install = QStringLiteral("install");

        // Three dropped /status probes come before an answer: the client installs, which costs one
        // prompt, and keeps probing until the fourth request finds the service up.
        QTest::newRow("down: install, up a moment later")
            << QList<ScriptedReply>{down, down, down, up} << ScriptedReply::json(200, message("12"))
            << QByteArray("12\\n") << QByteArray("0") << QStringList{version, install} << 1;
        // Running 11 is below shipped 12, so update runs without any elevation.
        QTest::newRow("outdated: update without a prompt")
            << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("11")) << QByteArray("12\\n")
            << QByteArray("0") << QStringList{version, update} << 0;
        // A running version that does not read as a number ("v11") is treated as outdated and
        // updated.
        QTest::newRow("unknown running version: update")
            << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("v11")) << QByteArray("12\\n")
            << QByteArray("0") << QStringList{version, update} << 0;
        // Update exits 1, so the client falls back to install, which costs one prompt.
        QTest::newRow("failed update: reinstall")
            << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("11")) << QByteArray("12\\n")
            << QByteArray("1") << QStringList{version, update, install} << 1;
        QTest::newRow("current") << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("12"))
                                 << QByteArray("12\\n") << QByteArray("0") << QStringList{version} << 0;
        // A running version above the shipped one is left alone; only the version query runs.
        QTest::newRow("newer than shipped") << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("13"))
                                            << QByteArray("12\\n") << QByteArray("0") << QStringList{version} << 0;
        // When the shipped version cannot be read, the running 12 counts as current and no update
        // or install runs.
        QTest::newRow("shipped version unreadable: 12 is current")
            << QList<ScriptedReply>{up} << ScriptedReply::json(200, message("12")) << QByteArray("garbage\\n")
            << QByteArray("0") << QStringList{version} << 0;
        // A 500 on /status still shows the service is up, so only the version is checked.
        QTest::newRow("status error but running") << QList<ScriptedReply>{ScriptedReply::json(500, message("internal"))}
                                                  << ScriptedReply::json(200, message("12")) << QByteArray("12\\n")
                                                  << QByteArray("0") << QStringList{version} << 0;
    }

    void startsTheServiceAsNeeded()
    {
        QFETCH(QList<ScriptedReply>, status);
        QFETCH(ScriptedReply, version);
        QFETCH(QByteArray, shippedVersion);
        QFETCH(QByteArray, updateExit);
        QFETCH(QStringList, binaryCommands);
        QFETCH(int, prompts);
        // The listed replies are served in order to successive /status requests.
        m_service->setReplies(QStringLiteral("/status"), status);
        m_service->setReply(QStringLiteral("/version"), version);
        m_standIns->set("STANDIN_VERSION_OUTPUT", shippedVersion);
        m_standIns->set("STANDIN_UPDATE_EXIT", updateExit);

        ConsoleCapture console;
        // ConsoleCapture collects what initialize() logs; the text is checked below for the
        // start-up line and for the absence of the secret.
        awaitTask(m_client->initialize());
        const QString output = console.text();

        // initialize() must have stored a 32-character secret in the settings file, and reading it
        // here returns that same value.
        const QString secret = ConfigService::getOrGenerateSecret();
        QCOMPARE(secret.size(), 32);
        QStringList commands;
        // Collects the first word of every run of the binary. The version query takes no secret,
        // while every other run must record exactly its command plus the secret under an input:
        // prefix.
        for (const QStringList& run : m_standIns->binaryRuns()) {
            commands.append(run.value(0));
            if (run.value(0) != QLatin1String("version")) {
                QCOMPARE(run, (QStringList{run.value(0), QStringLiteral("input:") + secret}));
            }
        }
        QCOMPARE(commands, binaryCommands);
        // leftoverScripts() must be empty, so no temporary script outlives the run.
        QCOMPARE(m_standIns->elevatorRuns().size(), prompts);
        QCOMPARE(m_standIns->leftoverScripts(), QStringList());
        QVERIFY(!m_client->needsRepair());
        QVERIFY(!m_client->pairingError());
        // Every request the service saw carried the stored secret in its x-secret header.
        for (const RecordedRequest& request : m_service->requests()) {
            QCOMPARE(request.header("x-secret"), secret.toUtf8());
        }
        QVERIFY(output.contains(QLatin1String("[DesktopVpnService] DesktopVpnService initialized.")));
        QVERIFY(!output.contains(secret));

        // The poll runs once start-up is done.
        const qsizetype probes = m_service->requestCount(QStringLiteral("/status"));
        // QTRY_VERIFY keeps checking until at least one more /status request arrives after
        // start-up, which shows the periodic poll was started.
        QTRY_VERIFY(m_service->requestCount(QStringLiteral("/status")) > probes);
    }

    // A 401 on /status does not fail initialize(). The client flags needsRepair(), runs no binary
    // command and no prompt, and still publishes a disconnected status.
    void aRejectedSecretCompletesStartUpForRepair()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(401, message("UNAUTHORIZED")));
        QSignalSpy published(m_client.get(), &VpnService::statusChanged);

        awaitTask(m_client->initialize());

        QVERIFY(m_client->needsRepair());
        QCOMPARE(m_client->pairingError(), std::optional<QString>(pairingRejected));
        QVERIFY(m_standIns->binaryRuns().isEmpty());
        QVERIFY(m_standIns->elevatorRuns().isEmpty());
        // Waits for exactly one statusChanged emission; its first argument is the status text.
        QTRY_COMPARE(published.size(), 1);
        QCOMPARE(published.at(0).at(0).toString(), QStringLiteral("disconnected"));

        // Re-pairing reinstalls with this user's secret.
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));
        // Re-pairing runs install once with this user's secret under one elevation prompt, after
        // which the pairing error is cleared.
        awaitTask(m_client->repairServicePairing());
        QVERIFY(!m_client->needsRepair());
        QVERIFY(!m_client->pairingError());
        QCOMPARE(m_standIns->binaryRuns(),
                 (QList<QStringList>{
                     {QStringLiteral("install"), QStringLiteral("input:") + ConfigService::getOrGenerateSecret()}}));
        QCOMPARE(m_standIns->elevatorRuns().size(), 1);
    }

    // With the service down and the elevator set to cancel, initialize() throws with the
    // cancellation text.
    void aFailedInstallFailsStartUpWithoutAPoll()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::drop());
        m_standIns->set("ELEVATOR_MODE", "cancel");

        try {
            awaitTask(m_client->initialize());
            QFAIL("initialize() succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.text(), QStringLiteral("Exception: User cancelled the administrator authentication."));
        }
        // Two elevation prompts are recorded before the failure reaches the caller.
        QCOMPARE(m_standIns->elevatorRuns().size(), 2);
        // No QTimer child on the client means the status poll was never scheduled.
        QCOMPARE(m_client->findChildren<QTimer*>().size(), 0);
    }

    // Install goes through but /status keeps dropping, so initialize() gives up with a
    // not-reachable message after its single prompt.
    void aServiceThatNeverComesUpFailsStartUp()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::drop());
        try {
            awaitTask(m_client->initialize());
            QFAIL("initialize() succeeded");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(
                         QLatin1String("The Tessarine service was installed but never became reachable on ")),
                     qPrintable(error.message()));
        }
        QCOMPARE(m_standIns->elevatorRuns().size(), 1);
    }

    void aMissingBinaryFailsStartUpWhenTheServiceIsDown()
    {
        // With the shipped binary removed there is nothing to install, so the failure comes before
        // any prompt.
        QFile::remove(m_standIns->binaryPath());
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::drop());
        try {
            awaitTask(m_client->initialize());
            QFAIL("initialize() succeeded");
        } catch (const Exception& error) {
            QVERIFY(error.message().startsWith(QLatin1String("Tessarine binary not found at: ")));
        }
        QVERIFY(m_standIns->elevatorRuns().isEmpty());
    }

    // A second client built on the same settings file must send the same x-secret header as the
    // first, so the secret persists rather than being generated per client.
    void theSecretSurvivesARestart()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));
        m_service->setReply(QStringLiteral("/version"), ScriptedReply::json(200, message("12")));
        awaitTask(m_client->initialize());
        // Header of the most recent request made during the first initialize().
        const QByteArray first = m_service->requests().last().header("x-secret");

        DesktopVpnServiceOptions options = m_standIns->options(*m_service, QString());
        options.loadSecret = nullptr;
        DesktopVpnService restarted(options);
        awaitTask(restarted.initialize());
        QCOMPARE(m_service->requests().last().header("x-secret"), first);
        QCOMPARE(first.size(), 32);
    }

private:
    std::unique_ptr<TempSettings> m_settings;
    std::unique_ptr<ScriptableService> m_service;
    std::unique_ptr<StandIns> m_standIns;
    std::unique_ptr<DesktopVpnService> m_client;
};

// Registers ScriptedReply with the meta-type system so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(halvex::test::ScriptedReply)

QTEST_GUILESS_MAIN(ServiceStartupTest)
#include "tst_service_startup.moc"
