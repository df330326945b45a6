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

    QString stateDir() const { return m_dir->filePath(QStringLiteral("state")); }
    QString installDir() const { return m_dir->filePath(QStringLiteral("bin")); }

    Run run(const QString& binary, const QStringList& arguments, int limitMs = 60000) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), stateDir());
        environment.insert(QStringLiteral("TESSARINE_INSTALL_DIR"), installDir());
        environment.insert(QStringLiteral("TESSARINE_CONTROL_PORT"), QString::number(m_port));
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

    void installWith(const std::string& secret)
    {
        const Run install =
            tessarine({QStringLiteral("install"), QStringLiteral("--secret"), QString::fromStdString(secret)});
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    }

private slots:
    void init()
    {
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
};

QTEST_GUILESS_MAIN(TestServiceCommands)
#include "tst_service_commands.moc"
