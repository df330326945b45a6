// The service program's commands run for real: install starts the supervised
// daemon and pairs it, installing again re-pairs, update replaces the running
// service only from a path nobody else can change, uninstall leaves nothing
// (network changes included); the secret only ever comes on standard input.
// The service itself: leftovers of a killed run are taken back before it
// serves anything, and SIGTERM ends it at once whatever its connections do.
// State, install folder and port are moved into a temporary folder.
#include "api/control_client.h"
#include "base/private_files.h"
#include "base/version.h"
#include "loopback_overlay.h"
#include "network/network_journal.h"
#include "raw_connection.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

namespace {

// The result of one command. exitCode stays -1 when the command timed out or did not exit
// normally.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Masks to the permission, setuid, setgid and sticky bits. It returns 0 when stat fails, so a
// missing file fails the mode comparison instead of matching.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestServiceCommands final : public QObject
{
    Q_OBJECT

private:
    // Created in init and reset in cleanup, so each test gets a fresh state folder and install
    // folder, deleted afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A fresh free port for each test keeps the services of different tests from meeting each
    // other.
    std::uint16_t m_port = 0;
    // Where the commands take the packaged program to be; the build's own
    // place (nothing there) unless a test puts one.
    QString m_packagedProgram;

    QString stateDir() const { return m_dir->filePath(QStringLiteral("state")); }
    QString installDir() const { return m_dir->filePath(QStringLiteral("bin")); }

    // Every command and service started by a test is pointed at this test's folders and port. The
    // packaged-program path is added only when a test has set one.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), stateDir());
        environment.insert(QStringLiteral("TESSARINE_INSTALL_DIR"), installDir());
        environment.insert(QStringLiteral("TESSARINE_CONTROL_PORT"), QString::number(m_port));
        if (!m_packagedProgram.isEmpty()) {
            environment.insert(QStringLiteral("TESSARINE_PACKAGED_PROGRAM"), m_packagedProgram);
        }
        return environment;
    }

    // The input is written and standard input closed before waiting, so a command reading its
    // secret sees end-of-file after it.
    Run run(const QString& binary,
            const QStringList& arguments,
            const QByteArray& input = QByteArray(),
            int limitMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(binary, arguments);
        process.write(input);
        process.closeWriteChannel();
        Run result;
        // On timeout the process is killed and reaped, and the default Run is returned with
        // exitCode -1 and empty output.
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // A crash or signal death maps to -1, so it can never pass as exit code 0, 1 or 2.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Run tessarine(const QStringList& arguments, const QByteArray& input = QByteArray()) const
    {
        return run(QStringLiteral(TESSARINE_BINARY), arguments, input);
    }

    tessarine::ControlClient client(const std::string& secret) const
    {
        return {m_port, secret, tessarine::ControlClient::trustedOwners(true)};
    }

    // The service is the supervisor's child; the pid file names the supervisor.
    pid_t servicePid() const
    {
        QFile pidFile(stateDir() + QStringLiteral("/tessarine.pid"));
        if (!pidFile.open(QIODevice::ReadOnly)) {
            return 0;
        }
        // A pid file that cannot be read or that holds no number gives 0 here, and the check on
        // supervisor rejects it before /proc is read.
        const pid_t supervisor = pidFile.readAll().trimmed().toInt();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(supervisor));
        if (supervisor <= 1 || !children.open(QIODevice::ReadOnly)) {
            return 0;
        }
        // The children file lists child pids separated by blanks; the first one is taken as the
        // service.
        return children.readAll().trimmed().split(' ').first().toInt();
    }

    // The target of the exe link is the program file the process actually runs. It is empty when
    // the pid does not exist.
    QString programOf(pid_t pid) const { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

    // A copy of the service program in a fresh folder that only root can
    // change, as a package or an administrator puts it.
    static QString rootOwnedCopy(const QTemporaryDir& folder)
    {
        ::chmod(folder.path().toLocal8Bit().constData(), 0755);
        // QTemporaryDir creates its folder as 0700, so the chmod above makes the folder readable
        // by others. Ownership is root's only when the test runs as root, which is why the callers
        // skip otherwise.
        const QString copy = folder.filePath(QStringLiteral("tessarine-linux-amd64"));
        // An empty result tells the caller the copy failed.
        if (!QFile::copy(QStringLiteral(TESSARINE_BINARY), copy)) {
            return {};
        }
        ::chmod(copy.toLocal8Bit().constData(), 0755);
        return copy;
    }

    void installWith(const std::string& secret)
    {
        // A non-zero exit fails the calling test with the command's standard error as the message.
        const Run install = tessarine({QStringLiteral("install")}, QByteArray::fromStdString(secret) + '\n');
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    }

    // The state a service finds at its start: paired, with what a killed
    // run left in the network journal.
    void prepareState(const std::string& secret, const std::vector<tessarine::Argv>& leftovers)
    {
        // The state folder is made owner-only and the secret is written privately, matching what
        // the install test expects of a real install.
        QVERIFY(QDir().mkpath(stateDir()));
        QFile::setPermissions(stateDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        tessarine::writePrivateFile(QString(stateDir() + QStringLiteral("/secret")).toStdString(), secret);
        tessarine::NetworkJournal journal;
        journal.undo = leftovers;
        // With no leftovers no journal file is written at all, so the service starts as if after a
        // clean stop.
        if (!leftovers.empty()) {
            tessarine::writePrivateFile(journalFile().toStdString(), journal.toText());
        }
    }

    QString journalFile() const { return stateDir() + QStringLiteral("/network-changes.json"); }
    QString marker() const { return m_dir->filePath(QStringLiteral("undone")); }

    // Runs the service directly with "run", not through install and its supervisor. Its standard
    // error goes to the test's output, and the caller owns the process and must end it.
    std::unique_ptr<QProcess> startService(const QString& nebula = QStringLiteral("nebula"))
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("TESSARINE_NEBULA"), nebula);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TESSARINE_BINARY), {QStringLiteral("run")});
        return process;
    }

private slots:
    void init()
    {
        m_packagedProgram.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_port = LoopbackOverlay::freeTcpPort();
    }
    void cleanup()
    {
        // Whatever a test left running goes, also after a failure.
        tessarine({QStringLiteral("uninstall")});
        // This must come after the uninstall in the line above, because that command still needs
        // the folders the environment points at.
        m_dir.reset();
    }

    void versionIsAWholeNumber()
    {
        // A number other than the built one, or any extra output, fails the exact comparison
        // below.
        const Run version = tessarine({QStringLiteral("version")});
        QCOMPARE(version.exitCode, 0);
        // The app compares this line with its own bundled number: one whole
        // number, nothing else, the one the program was built with.
        QCOMPARE(version.out, QString::number(tessarine::serviceVersion) + u'\n');
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Every usage error exits with 2, which sets it apart from the exit code 1 of refused
        // operations.
        QTest::newRow("install without secret") << QStringList{QStringLiteral("install")} << u"standard input"_s;
        QTest::newRow("update without secret") << QStringList{QStringLiteral("update")} << u"standard input"_s;
        // Every user can read a command line: a secret there is refused, not used.
        QTest::newRow("install, secret as an argument")
            << QStringList{QStringLiteral("install"), QStringLiteral("--secret"), QStringLiteral("s")}
            << u"never from its command line"_s;
        QTest::newRow("update, secret as an argument")
            << QStringList{QStringLiteral("update"), QStringLiteral("--secret=s")} << u"never from its command line"_s;
        QTest::newRow("unknown") << QStringList{QStringLiteral("start")} << u"Unknown command"_s;
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = tessarine(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // A refused command must not have created the state folder before failing.
        QVERIFY(!QFileInfo::exists(stateDir()));
    }

    void installAnswersWithTheSecretAndKeepsItRootOnly()
    {
        installWith("first-secret");
        const auto status = client("first-secret").get("/status");
        QVERIFY(status);
        QCOMPARE(status->status, 200);
        // No tunnel has been started, so the freshly installed service reports "disconnected".
        QCOMPARE(status->message, std::string("disconnected"));
        QCOMPARE(modeOf(stateDir()), 0700U);
        QCOMPARE(modeOf(stateDir() + QStringLiteral("/secret")), 0600U);
        QCOMPARE(modeOf(installDir() + QStringLiteral("/tessarine")), 0755U);
        // The secret never reaches the log.
        QFile log(stateDir() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("first-secret"));
    }

    void installingAgainRePairs()
    {
        installWith("old-secret");
        installWith("new-secret");
        // The old secret still gets an answer, 401 rather than an empty reply, which shows the
        // service is running but now paired with the new secret.
        const auto old = client("old-secret").get("/status");
        QVERIFY(old);
        QCOMPARE(old->status, 401);
        QVERIFY(QString::fromStdString(old->message).toLower().contains(QLatin1String("unauthorized")));
        const auto fresh = client("new-secret").get("/status");
        QVERIFY(fresh);
        QCOMPARE(fresh->status, 200);
    }

    void theSupervisorBringsAKilledServiceBack()
    {
        installWith("s");
        const auto before = client("s").get("/version");
        QVERIFY(before);
        // The service is the supervisor's child; the pid file names the supervisor.
        QFile pidFile(stateDir() + QStringLiteral("/tessarine.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t supervisor = pidFile.readAll().trimmed().toInt();
        QVERIFY(supervisor > 1);
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(supervisor));
        QVERIFY(children.open(QIODevice::ReadOnly));
        // The first child of the supervisor is the service process, and SIGKILL gives it no chance
        // to clean up.
        const pid_t service = children.readAll().trimmed().split(' ').first().toInt();
        QVERIFY(service > 1);
        ::kill(service, SIGKILL);
        // Paired again within 20 seconds means the supervisor started a new service with the same
        // secret.
        QVERIFY(client("s").waitUntilPaired(std::chrono::seconds(20)).paired);
        const auto after = client("s").get("/version");
        QVERIFY(after);
        // A new instance value shows that a different process answered, not the killed one.
        QVERIFY(after->instance != before->instance);
    }

    void updateRefusesAReplacementOthersCouldChange()
    {
        installWith("s");
        const auto before = client("s").get("/version");
        // The temporary folder's parent may be written by everyone.
        QTemporaryDir open;
        const QString copy = open.filePath(QStringLiteral("tessarine-linux-amd64"));
        QVERIFY(QFile::copy(QStringLiteral(TESSARINE_BINARY), copy));
        // The copy is run directly, so the update comes from a folder that others may be able to
        // change.
        const Run update = run(copy, {QStringLiteral("update")}, "s\n");
        QCOMPARE(update.exitCode, 1);
        QVERIFY2(update.err.contains(QLatin1String("only root can change")), qPrintable(update.err));
        const auto after = client("s").get("/version");
        QVERIFY(after);
        // The same instance shows the refused update did not restart the service.
        QCOMPARE(after->instance, before->instance);
    }

    void updateWithAWrongSecretChangesNothing()
    {
        installWith("s");
        const Run update = tessarine({QStringLiteral("update")}, "other\n");
        QCOMPARE(update.exitCode, 1);
        // The wrong secret is caught by the running service, so the command fails with 1 and
        // nothing changes.
        QVERIFY2(update.err.contains(QLatin1String("Unauthorized")), qPrintable(update.err));
    }

    void updateFromARootOwnedPlaceRestartsAndKeepsTheTunnel()
    {
        if (::geteuid() != 0) {
            QSKIP("needs root: only a root-owned replacement is accepted");
        }
        LoopbackOverlay overlay;
        if (!overlay.problem().isEmpty()) {
            QSKIP(qPrintable(overlay.problem()));
        }
        // The lighthouse must be up before the start, or the tunnel could not connect.
        QVERIFY(overlay.startLighthouse());
        installWith("s");
        const auto started =
            client("s").post("/start", tessarine::Json{{"config", overlay.clientDocumentText()}}.dump());
        QVERIFY(started);
        QCOMPARE(started->status, 200);
        const auto before = client("s").get("/version");

        // The folder is created under /run, a root-owned place, rather than in the shared
        // temporary folder.
        QTemporaryDir shipped(QStringLiteral("/run/tessarine-shipped-XXXXXX"));
        QVERIFY(shipped.isValid());
        ::chmod(shipped.path().toLocal8Bit().constData(), 0755);
        const QString copy = shipped.filePath(QStringLiteral("tessarine-linux-amd64"));
        QVERIFY(QFile::copy(QStringLiteral(TESSARINE_BINARY), copy));
        ::chmod(copy.toLocal8Bit().constData(), 0755);

        const Run update = run(copy, {QStringLiteral("update")}, "s\n");
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        const auto after = client("s").get("/version");
        QVERIFY(after);
        QVERIFY(after->instance != before->instance);
        // The tunnel that was up comes back under the new service.
        bool connected = false;
        // The loop polls up to 200 times, 100 ms apart, which gives the new service about 20
        // seconds to bring the tunnel back.
        for (int i = 0; i < 200 && !connected; ++i) {
            const auto status = client("s").get("/status");
            connected = status && status->message == "connected";
            QTest::qWait(100);
        }
        QVERIFY(connected);
    }

    void leftoversAreTakenBackBeforeAnythingIsServed()
    {
        // Slow to take back, so a service that served first would be caught.
        prepareState("s", {{"sh", "-c", "sleep 1; touch '" + marker().toStdString() + "'"}});
        // The service is started without install, on the state prepared above.
        auto service = startService();
        std::optional<tessarine::ControlClient::Reply> status;
        // The loop polls for the first answer every 20 ms, up to about 6 seconds in all.
        for (int i = 0; i < 300 && !status; ++i) {
            status = client("s").get("/status");
            if (!status) {
                QTest::qWait(20);
            }
        }
        QVERIFY(status);
        // By the first answer, the slow undo (sleep, then touch) has already finished, so undoing
        // happens before serving.
        QVERIFY(QFileInfo::exists(marker()));
        // A fully successful undo removes the journal.
        QVERIFY(!QFileInfo::exists(journalFile()));
        service->terminate();
        QVERIFY(service->waitForFinished(10000));
    }

    void leftoversAreTakenBackWhileAnotherProgramHoldsThePort()
    {
        prepareState("s", {{"touch", marker().toStdString()}});
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, m_port));
        auto service = startService();
        QVERIFY(service->waitForFinished(20000));
        // The service fails with 1 because it cannot serve, but the marker shows the leftovers
        // were still taken back first.
        QCOMPARE(service->exitCode(), 1);
        QVERIFY(QFileInfo::exists(marker()));
        QVERIFY(!QFileInfo::exists(journalFile()));
    }

    // Slow clients, idle ones and a start that waits for nebula: SIGTERM
    // ends the service, with its tunnel stopped, without waiting for any.
    void terminationWaitsForNoConnection()
    {
        // With no leftovers there is no journal, so the service starts straight away.
        prepareState("s", {});
        auto service = startService(QStringLiteral(HALVEX_TESTS_DIR "/tessarine/fixtures/silent-nebula.sh"));
        QVERIFY(client("s").waitUntilPaired(std::chrono::seconds(20)).paired);

        const char* const pem = "-----BEGIN NEBULA CERTIFICATE-----\nAAAA\n-----END NEBULA CERTIFICATE-----\n";
        const tessarine::Json document{{"pki", {{"ca", pem}, {"cert", pem}, {"key", pem}}},
                                       {"tun", {{"disabled", true}}}};
        std::optional<tessarine::ControlClient::Reply> started;
        // The start runs on its own thread because the post blocks while the service waits for
        // nebula.
        std::thread starting([this, &document, &started] {
            started = client("s").post("/start", tessarine::Json{{"config", document.dump()}}.dump());
        });
        std::vector<std::unique_ptr<RawConnection>> others;
        // Even-numbered connections send a request cut off inside its headers, and odd-numbered
        // ones send nothing: ten slow clients and ten idle ones.
        for (int i = 0; i < 20; ++i) {
            others.push_back(std::make_unique<RawConnection>(m_port));
            others.back()->sendSome(i % 2 == 0 ? QByteArray("GET /status HTTP/1.1\r\nHo") : QByteArray());
        }
        // The start has reached nebula once nebula's configuration is written.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(stateDir() + QStringLiteral("/nebula.json")), 20000);

        QElapsedTimer clock;
        clock.start();
        // terminate sends SIGTERM. The 10-second limit bounds the whole shutdown.
        service->terminate();
        QVERIFY(service->waitForFinished(10000));
        qInfo("The service ended %lld ms after SIGTERM", static_cast<long long>(clock.elapsed()));
        // A normal exit with 0 means SIGTERM was handled, not that the process died of it.
        QCOMPARE(service->exitStatus(), QProcess::NormalExit);
        QCOMPARE(service->exitCode(), 0);
        starting.join();
        // The pending start either got no reply or a 503, never a success.
        QVERIFY(!started || started->status == 503);
        for (const auto& connection : others) {
            // Every connection, whether cut short or idle, must find itself closed by the server
            // within a second of checking.
            QVERIFY(connection->closedByServer(1000));
        }
    }

    void uninstallTakesTheNetworkChangesBack_data()
    {
        QTest::addColumn<QString>("undo");
        QTest::addColumn<int>("exitCode");
        // "touch" creates the marker and succeeds. "false" ignores its argument and always fails,
        // so the change cannot be taken back.
        QTest::newRow("taken back") << u"touch"_s << 0;
        QTest::newRow("cannot be taken back") << u"false"_s << 1;
    }
    void uninstallTakesTheNetworkChangesBack()
    {
        QFETCH(QString, undo);
        QFETCH(int, exitCode);
        prepareState("s", {{undo.toStdString(), marker().toStdString()}});
        const Run uninstall = tessarine({QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == exitCode, qPrintable(uninstall.err));
        // The marker exists exactly when the undo command ran successfully.
        QCOMPARE(QFileInfo::exists(marker()), exitCode == 0);
        if (exitCode != 0) {
            // The error message names the failed command with its words joined by blanks.
            QVERIFY2(uninstall.err.contains(u"could not be taken back"_s) &&
                         uninstall.err.contains(undo + u' ' + marker()),
                     qPrintable(uninstall.err));
        }
        // Nobody would ever retry them: the journal goes with the service.
        QVERIFY(!QFileInfo::exists(journalFile()));
        // The state folder is removed even when the undo failed.
        QVERIFY(!QFileInfo::exists(stateDir()));
    }

    void uninstallLeavesNothing()
    {
        installWith("s");
        const Run uninstall = tessarine({QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.err));
        // An empty reply means nothing answers on the port any more.
        QVERIFY(!client("s").get("/status"));
        QVERIFY(!QFileInfo::exists(stateDir()));
        QVERIFY(!QFileInfo::exists(installDir()));
    }

    // The packaged program (at its place, root's, in root's folders) runs
    // where it lies: installing it drops the copy an install from elsewhere
    // made, its own update restarts the service on it without a copy, any
    // other program is refused, and uninstall leaves the package's file alone.
    void thePackagedProgramRunsWhereItLies()
    {
        if (::geteuid() != 0) {
            QSKIP("needs root: the packaged program is root's");
        }
        const QTemporaryDir package(QStringLiteral("/run/tessarine-package-XXXXXX"));
        QVERIFY(package.isValid());
        m_packagedProgram = rootOwnedCopy(package);
        QVERIFY(!m_packagedProgram.isEmpty());

        // An install from the build's program first makes the copy in the install folder.
        installWith("s");
        QVERIFY(QFileInfo::exists(installDir() + QStringLiteral("/tessarine")));

        // Installing from the package removes that copy, and the service then runs the package's
        // file itself.
        const Run install = run(m_packagedProgram, {QStringLiteral("install")}, QByteArrayLiteral("s\n"));
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
        QVERIFY(!QFileInfo::exists(installDir()));
        QCOMPARE(programOf(servicePid()), m_packagedProgram);
        const auto before = client("s").get("/version");
        QVERIFY(before);

        // An update from the package restarts the service on the same file without creating an
        // install folder.
        const Run update = run(m_packagedProgram, {QStringLiteral("update")}, QByteArrayLiteral("s\n"));
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        const auto after = client("s").get("/version");
        QVERIFY(after);
        QVERIFY(after->instance != before->instance);
        QVERIFY(!QFileInfo::exists(installDir()));
        QCOMPARE(programOf(servicePid()), m_packagedProgram);

        const QTemporaryDir elsewhere(QStringLiteral("/run/tessarine-other-XXXXXX"));
        QVERIFY(elsewhere.isValid());
        const QString other = rootOwnedCopy(elsewhere);
        QVERIFY(!other.isEmpty());
        // Another root-owned copy is refused, because the service runs from its package.
        const Run refused = run(other, {QStringLiteral("update")}, QByteArrayLiteral("s\n"));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("runs from its package")), qPrintable(refused.err));
        const auto still = client("s").get("/version");
        QVERIFY(still);
        // The refused update left the running instance untouched.
        QCOMPARE(still->instance, after->instance);

        const Run uninstall = tessarine({QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.err));
        QVERIFY(!client("s").get("/status"));
        // The package's file survives uninstall; only what the commands made themselves is
        // removed.
        QVERIFY(QFileInfo::exists(m_packagedProgram));
    }
};

// An application object is created without a GUI, which QProcess, QTcpServer and QTest::qWait need
// for their event handling.
QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_service_commands.moc"
