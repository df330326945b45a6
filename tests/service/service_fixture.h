#pragma once

#include "core/json.h"
#include "support/await_task.h"
#include "support/scriptable_service.h"

#include "platform/linux/pkexec_admin_runner.h"
#include "services/desktop_vpn_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace halvex::test {

// A service reply whose "message" member is `text`.
inline Json message(const char* text)
{
    return Json{{"message", text}};
}

using namespace std::chrono_literals;

// Limits short enough that no test waits for real seconds.
inline ServiceTimings fastTimings()
{
    ServiceTimings timings;
    timings.requestTimeout = 2s;
    timings.statusPollInterval = 40ms;
    timings.startupProbeDelay = 0ms;
    timings.reachableWait = 600ms;
    timings.reachableProbeInterval = 20ms;
    timings.afterStopDelay = 10ms;
    timings.binaryCommandTimeout = 10s;
    return timings;
}

// Runs of a stand-in script, read from its NUL-separated log.
inline QList<QStringList> recordedRuns(const QString& logPath)
{
    QFile file(logPath);
    QList<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly)) {
        return runs;
    }
    QStringList current;
    for (const QByteArray& field : file.readAll().split('\0')) {
        if (field == "--end--") {
            runs.append(current);
            current.clear();
        } else if (!field.isEmpty() || !current.isEmpty()) {
            current.append(QString::fromUtf8(field));
        }
    }
    return runs;
}

// The service binary and pkexec stand-ins, set up in a temporary folder with
// the shipped layout, and a folder for the install script. Their behaviour is
// set through the environment (see the fixture scripts); the destructor
// clears it again.
class StandIns final
{
public:
    static constexpr const char* variables[] = {"STANDIN_LOG",
                                                "STANDIN_VERSION_OUTPUT",
                                                "STANDIN_VERSION_EXIT",
                                                "STANDIN_UPDATE_EXIT",
                                                "STANDIN_INSTALL_EXIT",
                                                "STANDIN_STDERR",
                                                "STANDIN_STDOUT",
                                                "STANDIN_VERSION_SLEEP",
                                                "STANDIN_SCAN_CMDLINES",
                                                "ELEVATOR_LOG",
                                                "ELEVATOR_MODE",
                                                "ELEVATOR_SCRIPT_COPY"};

    explicit StandIns(const QString& binaryName = QStringLiteral("tessarine-linux-amd64"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("resources"));
        // The script folder stands for the user's runtime folder: private.
        QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
        QFile::setPermissions(scriptDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!binaryName.isEmpty()) {
            QFile::copy(fixture(QStringLiteral("tessarine-stand-in.sh")),
                        resourcesDir() + QLatin1Char('/') + binaryName);
        }
        clearEnvironment();
        qputenv("STANDIN_LOG", QFile::encodeName(binaryLog()));
        qputenv("ELEVATOR_LOG", QFile::encodeName(elevatorLog()));
    }
    ~StandIns() { clearEnvironment(); }

    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    static QString fixture(const QString& name) { return QStringLiteral(HALVEX_TESTS_DIR "/service/fixtures/") + name; }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString resourcesDir() const { return path(QStringLiteral("resources")); }
    QString scriptDir() const { return path(QStringLiteral("tmp")); }
    QString binaryPath() const { return resourcesDir() + QStringLiteral("/tessarine-linux-amd64"); }
    QString binaryLog() const { return path(QStringLiteral("binary.log")); }
    QString elevatorLog() const { return path(QStringLiteral("elevator.log")); }

    void set(const char* variable, const QByteArray& value) { qputenv(variable, value); }

    QList<QStringList> binaryRuns() const { return recordedRuns(binaryLog()); }
    QList<QStringList> elevatorRuns() const { return recordedRuns(elevatorLog()); }
    QStringList leftoverScripts() const { return QDir(scriptDir()).entryList(QDir::Files | QDir::Hidden); }

    // The real pkexec runner with the stand-in in pkexec's place. The tests
    // run as root, where the runner would skip the prompt, so it is told not to.
    static std::shared_ptr<AdminRunner> elevator()
    {
        return std::make_shared<PkexecAdminRunner>(fixture(QStringLiteral("elevator-stand-in.sh")), false);
    }

    DesktopVpnServiceOptions options(const ScriptableService& service, const QString& secret) const
    {
        DesktopVpnServiceOptions options;
        options.endpoint.baseUrl = service.baseUrl();
        options.timings = fastTimings();
        options.binary.directory = resourcesDir();
        options.binary.platformDescription = QStringLiteral("linux_x86_64");
        options.scriptDirectory = scriptDir();
        options.adminRunner = elevator();
        options.loadSecret = [secret] {
            return secret;
        };
        return options;
    }

private:
    static void clearEnvironment()
    {
        for (const char* variable : variables) {
            qunsetenv(variable);
        }
    }

    QTemporaryDir m_dir;
};

// Captures the process's standard output, where console lines go, for the
// object's lifetime.
class ConsoleCapture final
{
public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        m_file.open();
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~ConsoleCapture() { restore(); }

    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // What was written so far; the capture goes on.
    QString peek() const
    {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Ends the capture and gives what was written.
    QString text()
    {
        restore();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace halvex::test
