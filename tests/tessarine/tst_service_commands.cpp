// The service program's commands run for real: install starts the supervised
// daemon and pairs it, installing again re-pairs, update replaces the running
// service only from a path nobody else can change, uninstall leaves nothing.
// State, install folder and port are moved into a temporary folder.
#include "api/control_client.h"
#include "loopback_overlay.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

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
    std::unique_ptr<QTemporaryDir> m_dir;
    std::uint16_t m_port = 0;
    // Where the commands take the packaged program to be; the build's own
    // place (nothing there) unless a test puts one.
    QString m_packagedProgram;

    QString stateDir() const { return m_dir->filePath(QStringLiteral("state")); }
    QString installDir() const { return m_dir->filePath(QStringLiteral("bin")); }

    Run run(const QString& binary, const QStringList& arguments, int limitMs = 60000) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), stateDir());
        environment.insert(QStringLiteral("TESSARINE_INSTALL_DIR"), installDir());
        environment.insert(QStringLiteral("TESSARINE_CONTROL_PORT"), QString::number(m_port));
        if (!m_packagedProgram.isEmpty()) {
            environment.insert(QStringLiteral("TESSARINE_PACKAGED_PROGRAM"), m_packagedProgram);
        }
        process.setProcessEnvironment(environment);
        process.start(binary, arguments);
        Run result;
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Run tessarine(const QStringList& arguments) const { return run(QStringLiteral(TESSARINE_BINARY), arguments); }

    tessarine::ControlClient client(const std::string& secret) const { return {m_port, secret}; }

    // The service is the supervisor's child; the pid file names the supervisor.
    pid_t servicePid() const
    {
        QFile pidFile(stateDir() + QStringLiteral("/tessarine.pid"));
        if (!pidFile.open(QIODevice::ReadOnly)) {
            return 0;
        }
        const pid_t supervisor = pidFile.readAll().trimmed().toInt();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(supervisor));
        if (supervisor <= 1 || !children.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return children.readAll().trimmed().split(' ').first().toInt();
    }

    QString programOf(pid_t pid) const { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

    // A copy of the service program in a fresh folder that only root can
    // change, as a package or an administrator puts it.
    static QString rootOwnedCopy(const QTemporaryDir& folder)
    {
        ::chmod(folder.path().toLocal8Bit().constData(), 0755);
        const QString copy = folder.filePath(QStringLiteral("tessarine-linux-amd64"));
        if (!QFile::copy(QStringLiteral(TESSARINE_BINARY), copy)) {
            return {};
        }
        ::chmod(copy.toLocal8Bit().constData(), 0755);
        return copy;
    }

    void installWith(const std::string& secret)
    {
        const Run install =
            tessarine({QStringLiteral("install"), QStringLiteral("--secret"), QString::fromStdString(secret)});
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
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
        m_dir.reset();
    }

    void versionIsAWholeNumber()
    {
        const Run version = tessarine({QStringLiteral("version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, u"13\n"_s);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("install without secret") << QStringList{QStringLiteral("install")} << u"--secret"_s;
        QTest::newRow("update without secret")
            << QStringList{QStringLiteral("update"), QStringLiteral("--secret")} << u"--secret"_s;
        QTest::newRow("unknown") << QStringList{QStringLiteral("start")} << u"Unknown command"_s;
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = tessarine(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(stateDir()));
    }

    void installAnswersWithTheSecretAndKeepsItRootOnly()
    {
        installWith("first-secret");
        const auto status = client("first-secret").get("/status");
        QVERIFY(status);
        QCOMPARE(status->status, 200);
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
        const pid_t service = children.readAll().trimmed().split(' ').first().toInt();
        QVERIFY(service > 1);
        ::kill(service, SIGKILL);
        QVERIFY(client("s").waitUntilPaired(std::chrono::seconds(20)));
        const auto after = client("s").get("/version");
        QVERIFY(after);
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
        const Run update = run(copy, {QStringLiteral("update"), QStringLiteral("--secret"), QStringLiteral("s")});
        QCOMPARE(update.exitCode, 1);
        QVERIFY2(update.err.contains(QLatin1String("only root can change")), qPrintable(update.err));
        const auto after = client("s").get("/version");
        QVERIFY(after);
        QCOMPARE(after->instance, before->instance);
    }

    void updateWithAWrongSecretChangesNothing()
    {
        installWith("s");
        const Run update = tessarine({QStringLiteral("update"), QStringLiteral("--secret"), QStringLiteral("other")});
        QCOMPARE(update.exitCode, 1);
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
        QVERIFY(overlay.startLighthouse());
        installWith("s");
        const auto started =
            client("s").post("/start", tessarine::Json{{"config", overlay.clientDocumentText()}}.dump());
        QVERIFY(started);
        QCOMPARE(started->status, 200);
        const auto before = client("s").get("/version");

        QTemporaryDir shipped(QStringLiteral("/run/tessarine-shipped-XXXXXX"));
        QVERIFY(shipped.isValid());
        ::chmod(shipped.path().toLocal8Bit().constData(), 0755);
        const QString copy = shipped.filePath(QStringLiteral("tessarine-linux-amd64"));
        QVERIFY(QFile::copy(QStringLiteral(TESSARINE_BINARY), copy));
        ::chmod(copy.toLocal8Bit().constData(), 0755);

        const Run update = run(copy, {QStringLiteral("update"), QStringLiteral("--secret"), QStringLiteral("s")});
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        const auto after = client("s").get("/version");
        QVERIFY(after);
        QVERIFY(after->instance != before->instance);
        // The tunnel that was up comes back under the new service.
        bool connected = false;
        for (int i = 0; i < 200 && !connected; ++i) {
            const auto status = client("s").get("/status");
            connected = status && status->message == "connected";
            QTest::qWait(100);
        }
        QVERIFY(connected);
    }

    void uninstallLeavesNothing()
    {
        installWith("s");
        const Run uninstall = tessarine({QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.err));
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

        installWith("s");
        QVERIFY(QFileInfo::exists(installDir() + QStringLiteral("/tessarine")));

        const Run install =
            run(m_packagedProgram, {QStringLiteral("install"), QStringLiteral("--secret"), QStringLiteral("s")});
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
        QVERIFY(!QFileInfo::exists(installDir()));
        QCOMPARE(programOf(servicePid()), m_packagedProgram);
        const auto before = client("s").get("/version");
        QVERIFY(before);

        const Run update =
            run(m_packagedProgram, {QStringLiteral("update"), QStringLiteral("--secret"), QStringLiteral("s")});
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
        const Run refused = run(other, {QStringLiteral("update"), QStringLiteral("--secret"), QStringLiteral("s")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("runs from its package")), qPrintable(refused.err));
        const auto still = client("s").get("/version");
        QVERIFY(still);
        QCOMPARE(still->instance, after->instance);

        const Run uninstall = tessarine({QStringLiteral("uninstall")});
        QVERIFY2(uninstall.exitCode == 0, qPrintable(uninstall.err));
        QVERIFY(!client("s").get("/status"));
        QVERIFY(QFileInfo::exists(m_packagedProgram));
    }
};

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_service_commands.moc"
