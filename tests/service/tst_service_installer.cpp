#include "core/errors.h"
#include "service_fixture.h"

#include "services/install_script.h"
#include "services/service_connection.h"
#include "services/service_installer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The secret that makeInstaller gives every installer. Tests look for it in the x-secret header,
// in the binary's input, and (by its absence) in command lines, errors and console output.
const QString secret = QStringLiteral("Zq3secretZq3secretZq3secretZq3se");

// Runs the task to completion and returns the message of any Error it throws, or an empty string
// on success. Data rows therefore use an empty failure to mean "expect success". Exceptions of
// other types escape and fail the test.
QString failureOf(QCoro::Task<void> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Error& error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Probing, version checks, installation under the administrator prompt and
// the wait for the service, with the service binary and pkexec played by
// stand-in scripts.
class ServiceInstallerTest final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptableService>();
        QVERIFY(m_service->start());
        m_standIns = std::make_unique<StandIns>();
        m_installer = makeInstaller(m_service->baseUrl(), StandIns::elevator());
    }

    void cleanup()
    {
        m_installer.reset();
        m_service.reset();
        m_standIns.reset();
    }

    // The installer's mapping from probe replies: 200 and any 500 count as running, even a 500
    // with an empty object. Both 401 and 403 count as unauthorized. A body that is not JSON, or a
    // dropped connection, counts as down.
    void probeTellsRunningDownAndRejected_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<ServiceProbeResult>("result");
        QTest::newRow("success") << ScriptedReply::json(200, message("disconnected")) << ServiceProbeResult::running;
        QTest::newRow("401 UNAUTHORIZED")
            << ScriptedReply::json(401, message("UNAUTHORIZED")) << ServiceProbeResult::unauthorized;
        QTest::newRow("403 mentioning the secret")
            << ScriptedReply::json(403, message("Invalid Secret")) << ServiceProbeResult::unauthorized;
        QTest::newRow("500 internal") << ScriptedReply::json(500, message("internal")) << ServiceProbeResult::running;
        QTest::newRow("500 without message") << ScriptedReply::json(500, Json::object()) << ServiceProbeResult::running;
        QTest::newRow("not JSON") << ScriptedReply::text(200, "hello") << ServiceProbeResult::down;
        QTest::newRow("dropped") << ScriptedReply::drop() << ServiceProbeResult::down;
    }

    void probeTellsRunningDownAndRejected()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(ServiceProbeResult, result);
        m_service->setReply(QStringLiteral("/status"), reply);
        QCOMPARE(awaitTask(m_installer->probeService()), result);
        // value(0) yields an empty request if none was made, so this comparison also proves that a
        // probe reached the service. Every probe carries the secret in the x-secret header.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/status")).value(0).header("x-secret"), secret.toUtf8());
    }

    void probeOfARefusedConnectionIsDown()
    {
        // A refused connection must come back as down rather than as a thrown error.
        auto installer = makeInstaller(ScriptableService::refusingBaseUrl(), StandIns::elevator());
        QCOMPARE(awaitTask(installer->probeService()), ServiceProbeResult::down);
    }

    // Descriptions map to amd64 or arm64, accepting both "x86_64" and "X64" spellings. An empty
    // arch column marks a description that detectArch must reject with an exception.
    void detectsTheArchitecture_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("arch");
        QTest::newRow("x86_64") << QStringLiteral("linux_x86_64") << QStringLiteral("amd64");
        QTest::newRow("x64") << QStringLiteral("Linux_X64") << QStringLiteral("amd64");
        QTest::newRow("aarch64") << QStringLiteral("linux_aarch64") << QStringLiteral("arm64");
        QTest::newRow("arm64") << QStringLiteral("linux_arm64") << QStringLiteral("arm64");
        QTest::newRow("riscv64") << QStringLiteral("linux_riscv64") << QString();
        QTest::newRow("i386") << QStringLiteral("linux_i386") << QString();
    }

    void detectsTheArchitecture()
    {
        QFETCH(QString, description);
        QFETCH(QString, arch);
        if (!arch.isEmpty()) {
            QCOMPARE(ServiceInstaller::detectArch(description), arch);
            return;
        }
        try {
            ServiceInstaller::detectArch(description);
            QFAIL("an unsupported architecture was accepted");
        } catch (const Exception& error) {
            // The error quotes the whole description and names the two supported architectures.
            QVERIFY(error.message().contains(QLatin1Char('"') + description + QLatin1Char('"')));
            QVERIFY(error.message().contains(QLatin1String("x64 and arm64")));
        }
    }

    void findsTheShippedBinary()
    {
        QCOMPARE(m_installer->tessarineBinary(), m_standIns->binaryPath());

        QFile::remove(m_standIns->binaryPath());
        try {
            m_installer->tessarineBinary();
            QFAIL("a missing binary was found");
        } catch (const Exception& error) {
            // Once the file is removed, the error names the full path it looked at, plus the
            // expected file name and platform.
            QCOMPARE(error.message(),
                     QStringLiteral("Tessarine binary not found at: ") + m_standIns->binaryPath() +
                         QStringLiteral(" (expected tessarine-linux-amd64 for linux/amd64)"));
        }
    }

    void looksBesideTheExecutableByDefault()
    {
        // The build tree mirrors the installed layout, and the service's build
        // puts its binary there. The suite moves the place away (so that no
        // test installs the real service); here it is put back.
        const QByteArray moved = qgetenv("HALVEX_SERVICE_BINARY_DIR");
        // With the variable unset, defaultDirectory falls back to lib/halvex-cloud under the build
        // tree. The build tree is a compile-time macro joined to the literal.
        qunsetenv("HALVEX_SERVICE_BINARY_DIR");
        const QString expected = QDir::cleanPath(QStringLiteral(HALVEX_BINARY_DIR "/lib/halvex-cloud"));
        QCOMPARE(ServiceBinaryLocation::defaultDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // This only holds when the test executable itself runs from the build tree, which is what
        // makes the default directory resolve there.
        QVERIFY(QCoreApplication::applicationDirPath().startsWith(QStringLiteral(HALVEX_BINARY_DIR)));

        ServiceInstaller installer(std::make_shared<ServiceConnection>(), StandIns::elevator());
        const QString arch = ServiceInstaller::detectArch(ServiceBinaryLocation::defaultPlatformDescription());
        // Without explicit settings, the binary name is built from the host's detected
        // architecture, for example tessarine-linux-arm64 on an arm64 host.
        QCOMPARE(installer.tessarineBinary(), expected + QStringLiteral("/tessarine-linux-") + arch);

        // Moved, it is looked for there, and missing there is an error.
        qputenv("HALVEX_SERVICE_BINARY_DIR", moved.isEmpty() ? QByteArray("/nonexistent") : moved);
        ServiceInstaller movedInstaller(std::make_shared<ServiceConnection>(), StandIns::elevator());
        try {
            movedInstaller.tessarineBinary();
            QFAIL("a binary was found in the moved place");
        } catch (const Exception& error) {
            QVERIFY(error.message().endsWith(QStringLiteral(" (expected tessarine-linux-") + arch +
                                             QStringLiteral(" for linux/") + arch + QLatin1Char(')')));
        }
    }

    // The version is read from the last non-empty line of stdout, trimmed, for example "  14 "
    // gives 14. Text that is not a number, empty output and a nonzero exit all give 12. The byte
    // arrays hold a backslash followed by n, not newline characters.
    void readsTheShippedVersion_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<int>("version");
        QTest::newRow("one line") << QByteArray("13\\n") << QByteArray("0") << 13;
        QTest::newRow("last non-empty line, trimmed")
            << QByteArray("tessarine service\\n  14 \\n\\n   \\n") << QByteArray("0") << 14;
        QTest::newRow("not a number") << QByteArray("fourteen\\n") << QByteArray("0") << 12;
        QTest::newRow("no output") << QByteArray("") << QByteArray("0") << 12;
        QTest::newRow("command fails") << QByteArray("15\\n") << QByteArray("1") << 12;
    }

    void readsTheShippedVersion()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exitCode);
        QFETCH(int, version);
        m_standIns->set("STANDIN_VERSION_OUTPUT", output);
        m_standIns->set("STANDIN_VERSION_EXIT", exitCode);
        QCOMPARE(awaitTask(m_installer->bundledServiceVersion()), version);
        // Exactly one run of the binary, with the single argument "version".
        QCOMPARE(m_standIns->binaryRuns(), (QList<QStringList>{{QStringLiteral("version")}}));
    }

    void aHangingVersionCommandCountsAsTheFallbackVersion()
    {
        ServiceInstallerSettings settings{
            fastTimings(), {m_standIns->resourcesDir(), QStringLiteral("linux_x86_64")}, m_standIns->scriptDir()};
        // The command sleeps 5 s against a 100 ms limit, so it is abandoned and the fallback is
        // returned even though its output would have been 13.
        settings.timings.binaryCommandTimeout = 100ms;
        auto installer = std::make_shared<ServiceInstaller>(
            std::make_shared<ServiceConnection>(ServiceEndpoint{m_service->baseUrl()}), StandIns::elevator(), settings);
        m_standIns->set("STANDIN_VERSION_SLEEP", "5");
        m_standIns->set("STANDIN_VERSION_OUTPUT", "13\\n");
        QCOMPARE(awaitTask(installer->bundledServiceVersion()), ServiceInstaller::fallbackServiceVersion);
    }

    void aMissingBinaryCountsAsTheFallbackVersion()
    {
        // A missing binary yields the fallback here, whereas tessarineBinary throws in the same
        // case.
        QFile::remove(m_standIns->binaryPath());
        QCOMPARE(awaitTask(m_installer->bundledServiceVersion()), ServiceInstaller::fallbackServiceVersion);
    }

    void readsTheRunningVersion_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<std::optional<int>>("version");
        // The /version message must be a string holding an integer. "11.5", the number 11 as JSON,
        // a non-2xx reply and a dropped connection all give no version.
        QTest::newRow("number") << ScriptedReply::json(200, message("11")) << std::optional<int>(11);
        QTest::newRow("not a number") << ScriptedReply::json(200, message("11.5")) << std::optional<int>();
        QTest::newRow("not text") << ScriptedReply::json(200, {{"message", 11}}) << std::optional<int>();
        QTest::newRow("error") << ScriptedReply::json(404, message("no such endpoint")) << std::optional<int>();
        QTest::newRow("dropped") << ScriptedReply::drop() << std::optional<int>();
    }

    void readsTheRunningVersion()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(std::optional<int>, version);
        m_service->setReply(QStringLiteral("/version"), reply);
        QCOMPARE(awaitTask(m_installer->runningServiceVersion()), version);
    }

    void updateRunsTheBinaryAsTheUser()
    {
        // The first /status probe is dropped and the second answers, so the update must keep
        // probing until the service is back.
        m_service->setReplies(QStringLiteral("/status"),
                              {ScriptedReply::drop(), ScriptedReply::json(200, message("connected"))});
        awaitTask(m_installer->updateService());
        QCOMPARE(m_standIns->binaryRuns(),
                 (QList<QStringList>{{QStringLiteral("update"), QStringLiteral("input:") + secret}}));
        QVERIFY(m_standIns->elevatorRuns().isEmpty());
    }

    void aFailedUpdateSaysWhy()
    {
        m_standIns->set("STANDIN_UPDATE_EXIT", "1");
        m_standIns->set("STANDIN_STDERR", "service is busy");
        // The binary's stderr follows the fixed prefix. After a failed update the installer never
        // probes /status.
        QCOMPARE(failureOf(m_installer->updateService()), QStringLiteral("Failed to update service: service is busy"));
        QCOMPARE(m_service->requestCount(QStringLiteral("/status")), 0);
    }

    void waitsUntilTheServiceAnswers_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("needsRepair");

        const ScriptedReply down = ScriptedReply::drop();
        // Three dropped probes followed by a 200 must still count as success within the fast
        // timings.
        QTest::newRow("comes up") << QList<ScriptedReply>{down, down, down, ScriptedReply::json(200, message("ok"))}
                                  << QString() << false;
        // A 500 counts as the service being up.
        QTest::newRow("comes up with an error")
            << QList<ScriptedReply>{down, ScriptedReply::json(500, message("x"))} << QString() << false;
        // A 401 ends the wait at once with the re-pair message and sets needsRepair.
        QTest::newRow("rejects the secret")
            << QList<ScriptedReply>{down, ScriptedReply::json(401, message("unauthorized"))}
            << QStringLiteral("The Tessarine service is running but rejected this app's credentials. Use \"re-pair\" "
                              "to reset the service secret.")
            << true;
        QTest::newRow("never comes up") << QList<ScriptedReply>{down}
                                        << QStringLiteral(
                                               "The Tessarine service was installed but never became reachable on ")
                                        << false;
    }

    void waitsUntilTheServiceAnswers()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QString, failure);
        QFETCH(bool, needsRepair);
        m_service->setReplies(QStringLiteral("/status"), replies);

        const QString actual = failureOf(m_installer->waitForServiceReachable());

        // startsWith is used because the unreachable message continues with the URL and hints on
        // where to look.
        QVERIFY2(failure.isEmpty() ? actual.isEmpty() : actual.startsWith(failure), qPrintable(actual));
        QCOMPARE(m_installer->needsRepair(), needsRepair);
        if (actual.contains(QLatin1String("never became reachable"))) {
            QVERIFY(actual.contains(m_service->baseUrl().toString()));
            QVERIFY(actual.endsWith(QLatin1String("systemctl status TessarineService on Linux) and "
                                                  "/var/halvex-vpn/log.txt.")));
            // More than two probes show that the installer retried before giving up.
            QVERIFY(m_service->requestCount(QStringLiteral("/status")) > 2);
        }
    }

    void installTriesTheScriptThenTheDirectCommand_data()
    {
        QTest::addColumn<QByteArray>("elevatorMode");
        QTest::addColumn<QByteArray>("installExit");
        QTest::addColumn<int>("elevations");
        QTest::addColumn<QString>("failure");

        QTest::newRow("script succeeds") << QByteArray("run") << QByteArray("0") << 1 << QString();
        QTest::newRow("script refused, direct succeeds")
            << QByteArray("deny-script") << QByteArray("0") << 2 << QString();
        QTest::newRow("prompt dismissed") << QByteArray("cancel") << QByteArray("0") << 2
                                          << QStringLiteral("User cancelled the administrator authentication.");
        QTest::newRow("not authorized")
            << QByteArray("deny") << QByteArray("0") << 2
            << QStringLiteral("Administrator authentication failed. The password dialog may not have appeared "
                              "properly. Please ensure you have administrator privileges and try again.");
        QTest::newRow("install command fails")
            << QByteArray("run") << QByteArray("3") << 2 << QStringLiteral("Failed to install service: disk full");
        // The prompt's codes are also those of a command that could not run;
        // only the prompt's own words tell a refusal.
        QTest::newRow("command cannot run")
            << QByteArray("cannot-run") << QByteArray("0") << 2
            << QStringLiteral("Failed to install service: Cannot run program tessarine-linux-amd64: "
                              "No such file or directory");
        for (const char* code : {"126", "127"}) {
            QTest::addRow("install command exits %s", code)
                << QByteArray("run") << QByteArray(code) << 2 << QStringLiteral("Failed to install service: disk full");
        }
    }

    void installTriesTheScriptThenTheDirectCommand()
    {
        QFETCH(QByteArray, elevatorMode);
        QFETCH(QByteArray, installExit);
        QFETCH(int, elevations);
        QFETCH(QString, failure);
        m_standIns->set("ELEVATOR_MODE", elevatorMode);
        m_standIns->set("STANDIN_INSTALL_EXIT", installExit);
        m_standIns->set("STANDIN_STDERR", "disk full");
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));

        // An empty failure means installService must succeed.
        QCOMPARE(failureOf(m_installer->installService()), failure);

        const QList<QStringList> runs = m_standIns->elevatorRuns();
        QCOMPARE(runs.size(), elevations);
        // The first elevation always runs bash on a randomly named script inside the script
        // folder.
        QCOMPARE(runs.first().value(0), QStringLiteral("/bin/bash"));
        QVERIFY(runs.first().value(1).startsWith(m_standIns->scriptDir() + QStringLiteral("/install_tessarine_")));
        QVERIFY(runs.first().value(1).endsWith(QLatin1String(".sh")));
        if (elevations == 2) {
            // The direct attempt passes only the binary path and "install". The secret is not
            // among its arguments.
            QCOMPARE(runs.last(), (QStringList{m_standIns->binaryPath(), QStringLiteral("install")}));
        }
        // The script is removed whatever the outcome.
        QCOMPARE(m_standIns->leftoverScripts(), QStringList());
        // A successful install checks /status exactly once. A failed one never does.
        QCOMPARE(m_service->requestCount(QStringLiteral("/status")), failure.isEmpty() ? 1 : 0);
    }

    void installWithoutAnElevatorSaysBothFailed()
    {
        // The elevator program path does not exist, so both attempts fail to start. The error must
        // list the script cause first and the direct cause second, and the script must still be
        // removed.
        auto installer = makeInstaller(
            m_service->baseUrl(),
            std::make_shared<PkexecAdminRunner>(m_standIns->path(QStringLiteral("no-such-pkexec")), false));
        const QString failure = failureOf(installer->installService());
        QVERIFY2(failure.startsWith(QLatin1String("Failed to elevate privileges: Both elevation methods failed:\n"
                                                  "Script approach error: ")),
                 qPrintable(failure));
        QVERIFY(failure.contains(QLatin1String("\nDirect approach error: ")));
        QCOMPARE(m_standIns->leftoverScripts(), QStringList());
    }

    void anAdministratorInstallsWithoutAPrompt()
    {
        // With the flag true and a working elevator at hand, the installer must not invoke it. The
        // binary runs install directly with the secret on its input.
        auto installer = makeInstaller(
            m_service->baseUrl(),
            std::make_shared<PkexecAdminRunner>(StandIns::fixture(QStringLiteral("elevator-stand-in.sh")), true));
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));
        awaitTask(installer->installService());
        QVERIFY(m_standIns->elevatorRuns().isEmpty());
        QCOMPARE(m_standIns->binaryRuns(),
                 (QList<QStringList>{{QStringLiteral("install"), QStringLiteral("input:") + secret}}));
    }

    void theScriptPassesPathAndSecretUninterpreted()
    {
        // A folder and a secret that would run commands if the shell read them.
        const QString canary = m_standIns->path(QStringLiteral("canary"));
        // Quotes, command substitution, backticks, variables, a backslash and a newline. If any of
        // them were evaluated by the shell, the canary file would appear.
        const QString nasty = QStringLiteral("a b'c\"d $(touch ") + canary + QStringLiteral(") `touch ") + canary +
                              QStringLiteral("` $HOME\\ \nnext line;");
        // mkpath creates a folder whose name contains all of these characters, including the
        // newline.
        QVERIFY(QDir(m_standIns->resourcesDir()).mkpath(nasty));
        const QString binaryDir = m_standIns->resourcesDir() + QLatin1Char('/') + nasty;
        QVERIFY(QFile::copy(m_standIns->binaryPath(), binaryDir + QStringLiteral("/tessarine-linux-amd64")));
        const QString nastySecret = QStringLiteral("s'e\"c $(touch ") + canary + QStringLiteral(")`id`\n$USER\\");

        ServiceInstallerSettings settings{
            fastTimings(), {binaryDir, QStringLiteral("linux_x86_64")}, m_standIns->scriptDir()};
        auto installer = std::make_shared<ServiceInstaller>(
            std::make_shared<ServiceConnection>(ServiceEndpoint{m_service->baseUrl()}), StandIns::elevator(), settings);
        installer->setSecret(nastySecret);
        m_standIns->set("ELEVATOR_MODE", "keep-script");
        const QString copy = m_standIns->path(QStringLiteral("script-copy"));
        m_standIns->set("ELEVATOR_SCRIPT_COPY", QFile::encodeName(copy));
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));

        awaitTask(installer->installService());

        QCOMPARE(m_standIns->binaryRuns(),
                 (QList<QStringList>{{QStringLiteral("install"), QStringLiteral("input:") + nastySecret}}));
        QCOMPARE(m_standIns->elevatorRuns().size(), 1);
        QVERIFY(!QFileInfo::exists(canary));
        QFile script(copy);
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(script.readAll());
        QVERIFY(content.startsWith(QLatin1String("#!/bin/bash\n")));
        // The whole script must equal installScriptContent for the same path and secret, so any
        // change in how it quotes shows up here.
        QCOMPARE(content, installScriptContent(binaryDir + QStringLiteral("/tessarine-linux-amd64"), nastySecret));
        QFile mode(copy + QStringLiteral(".mode"));
        QVERIFY(mode.open(QIODevice::ReadOnly));
        // The script was executable by its owner only, with mode 700.
        QCOMPARE(mode.readAll().trimmed(), QByteArray("700"));
        QCOMPARE(m_standIns->leftoverScripts(), QStringList());
    }

    void theScriptIsCreatedExclusivelyAndOwnerOnly()
    {
        const QString dir = m_standIns->scriptDir();
        // A zero umask means the permission check below sees exactly the mode that
        // writeInstallScript requests, without the process mask narrowing it. The old mask is put
        // back right after.
        const mode_t previousMask = ::umask(0);
        const QString path = writeInstallScript(dir, QStringLiteral("/bin/true"), QStringLiteral("s"));
        ::umask(previousMask);
        QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("install_tessarine_")));
        QVERIFY(path.endsWith(QLatin1String(".sh")));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // Masking with 07777 also catches setuid, setgid and sticky bits.
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        // Nobody can guess the next name to put something there first.
        QVERIFY(randomInstallScriptName() != randomInstallScriptName());
        // Each name is the fixed prefix and ".sh" with 32 random characters between them.
        QCOMPARE(randomInstallScriptName().size(), QStringLiteral("install_tessarine_.sh").size() + 32);

        // Neither an existing file nor a link at the name is written through.
        const QString name = QFileInfo(path).fileName();
        // Writing to a name that already exists must throw rather than overwrite, which shows that
        // creation is exclusive.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 writeInstallScript(dir, QStringLiteral("/bin/true"), QStringLiteral("s"), name));
        const QString target = m_standIns->path(QStringLiteral("target"));
        // A link pointing at a file that does not exist. If the link were followed, writing would
        // create the target, which the check that follows rules out.
        QVERIFY(QFile::link(target, dir + QStringLiteral("/install_tessarine_link.sh")));
        QVERIFY_THROWS_EXCEPTION(
            Exception,
            writeInstallScript(dir, QStringLiteral("/bin/true"), QStringLiteral("s"), u"install_tessarine_link.sh"_s));
        QVERIFY(!QFileInfo::exists(target));
    }

    // The script holds the secret while it exists: only in a folder nobody
    // else may enter.
    void theScriptGoesOnlyToAPrivateFolder()
    {
        // The folder can be read and entered by others, so writeInstallScript must refuse it with
        // "not private" and leave no file behind.
        const QString open = m_standIns->path(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(open));
        QFile::setPermissions(open,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        try {
            writeInstallScript(open, QStringLiteral("/bin/true"), QStringLiteral("s"));
            QFAIL("the script was written to a folder others may enter");
        } catch (const Exception& error) {
            QVERIFY2(error.message().contains(u"not private"_s), qPrintable(error.message()));
        }
        // Hidden is included so that a leftover dot-file would also be found.
        QCOMPARE(QDir(open).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Every user can read every process's command line while it runs.
    void noCommandLineCarriesTheSecret_data()
    {
        QTest::addColumn<QByteArray>("elevatorMode");
        QTest::addColumn<bool>("update");
        QTest::newRow("install by script") << QByteArray("run") << false;
        QTest::newRow("install directly") << QByteArray("deny-script") << false;
        QTest::newRow("update") << QByteArray("run") << true;
    }
    void noCommandLineCarriesTheSecret()
    {
        QFETCH(QByteArray, elevatorMode);
        QFETCH(bool, update);
        m_standIns->set("ELEVATOR_MODE", elevatorMode);
        m_standIns->set("STANDIN_SCAN_CMDLINES", "1");
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, message("disconnected")));
        // The update and both install paths each run the binary exactly once.
        awaitTask(update ? m_installer->updateService() : m_installer->installService());
        const QList<QStringList> runs = m_standIns->binaryRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().value(1), QStringLiteral("input:") + secret);
        QCOMPARE(runs.first().value(2), u"cmdlines:clean"_s);
        for (const QStringList& elevation : m_standIns->elevatorRuns()) {
            // The arguments of each elevation are joined, so the secret may not appear in any of
            // them.
            QVERIFY(!elevation.join(u' ').contains(secret));
        }
    }

    void theSecretStaysOutOfLogsAndErrors()
    {
        // A binary that echoes its command line must not carry the secret out.
        m_standIns->set("STANDIN_INSTALL_EXIT", "1");
        // The binary echoes the secret on stderr and stdout. Failure messages keep the stderr text
        // after their prefix, but the secret itself must be gone from them and from the console.
        m_standIns->set("STANDIN_STDERR", QByteArray("refused --secret ") + secret.toUtf8());
        m_standIns->set("STANDIN_STDOUT", QByteArray("args: install --secret ") + secret.toUtf8());
        m_standIns->set("STANDIN_UPDATE_EXIT", "1");

        ConsoleCapture console;
        const QString installFailure = failureOf(m_installer->installService());
        const QString updateFailure = failureOf(m_installer->updateService());
        const QString output = console.text();

        QVERIFY(installFailure.startsWith(QLatin1String("Failed to install service: refused --secret ")));
        QVERIFY(updateFailure.startsWith(QLatin1String("Failed to update service: refused --secret ")));
        QVERIFY(!installFailure.contains(secret));
        QVERIFY(!updateFailure.contains(secret));
        // A failed install is still logged with its exit code.
        QVERIFY(output.contains(QLatin1String("[DesktopVpnService] Installation failed. Exit code: 1")));
        QVERIFY(!output.contains(secret));
    }

private:
    std::shared_ptr<ServiceInstaller> makeInstaller(const QUrl& baseUrl, std::shared_ptr<AdminRunner> admin) const
    {
        ServiceInstallerSettings settings{
            fastTimings(), {m_standIns->resourcesDir(), QStringLiteral("linux_x86_64")}, m_standIns->scriptDir()};
        auto installer = std::make_shared<ServiceInstaller>(
            std::make_shared<ServiceConnection>(ServiceEndpoint{baseUrl}, 2s), std::move(admin), settings);
        installer->setSecret(secret);
        return installer;
    }

    // Created in init and reset in cleanup, so no state carries from one test to the next.
    std::unique_ptr<ScriptableService> m_service;
    std::unique_ptr<StandIns> m_standIns;
    std::shared_ptr<ServiceInstaller> m_installer;
};

// Registers the types used in the data tables so that QTest can store and QFETCH them.
Q_DECLARE_METATYPE(halvex::test::ScriptedReply)
Q_DECLARE_METATYPE(halvex::ServiceProbeResult)
Q_DECLARE_METATYPE(std::optional<int>)

QTEST_GUILESS_MAIN(ServiceInstallerTest)
#include "tst_service_installer.moc"
