/*
 * Starts real halvex_cloud processes on the offscreen platform. Each test gets its own runtime,
 * home and config directory inside one temporary directory. The first instance listens on
 * run/halvex-cloud.socket, and each later launch exits with code 0 while the first one logs
 * reopenedLine. launch only starts a process, start keeps it in m_processes, and cleanup kills any
 * that still run before the directory goes.
 */
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Limit in milliseconds for startup, exit and log waits.
constexpr int startTimeoutMs = 30'000;
// The first instance writes this line once for each reopen, so counting it counts reopens.
const QString reopenedLine = QStringLiteral("[Host] Reopened by another launch; window visible: yes");

} // namespace

// Real halvex_cloud processes on the offscreen platform, each test in a
// private runtime, home and config directory.
class TestReopen final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondLaunchBringsTheFirstForwardAndExits();
    void hiddenStartRunsUntilSignalled_data();
    void hiddenStartRunsUntilSignalled();
    void crashedInstanceIsReplaced();

private:
    std::unique_ptr<QProcess> launch(const QStringList& args);
    // Launches and keeps the process until the test ends.
    QProcess* start(std::unique_ptr<QProcess> process) { return m_processes.emplace_back(std::move(process)).get(); }
    QString socketPath() const { return m_dir->path() + QStringLiteral("/run/halvex-cloud.socket"); }
    bool isListening() const;
    static QString output(QProcess& process) { return QString::fromUtf8(process.readAllStandardOutput()); }
    static void stop(QProcess& process);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestReopen::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The runtime directory is readable, writable and searchable by its owner only.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(m_dir->path() + QStringLiteral("/run"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestReopen::cleanup()
{
    // Kills leftovers before the temporary directory is removed.
    for (const auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
    m_processes.clear();
    m_dir.reset();
}

std::unique_ptr<QProcess> TestReopen::launch(const QStringList& args)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("HOME"), m_dir->path() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path() + QStringLiteral("/config"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Separate channels keep stderr out of the output read below.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"), args);
    return process;
}

// True only while some process accepts on the socket within 200 ms; a socket file with nothing
// listening gives false. abort drops the connection without sending anything.
bool TestReopen::isListening() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

void TestReopen::stop(QProcess& process)
{
    process.terminate();
    // Waits for a normal exit after terminate sends SIGTERM; a timeout is recorded as a test
    // failure.
    QVERIFY(process.waitForFinished(startTimeoutMs));
}

void TestReopen::secondLaunchBringsTheFirstForwardAndExits()
{
    QProcess* first = start(launch({QStringLiteral("--hidden")}));
    QVERIFY(first->waitForStarted());
    // Waits until the first instance listens before the second launch starts.
    QTRY_VERIFY_WITH_TIMEOUT(isListening(), startTimeoutMs);

    QProcess* second = start(launch({}));
    QVERIFY(second->waitForFinished(startTimeoutMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QString firstOutput;
    // readAllStandardOutput drains what it returns, so each poll appends to firstOutput to keep
    // the earlier text.
    QTRY_VERIFY_WITH_TIMEOUT((firstOutput += output(*first)).contains(reopenedLine), startTimeoutMs);
    QCOMPARE(first->state(), QProcess::Running);

    // A third launch finds it just the same.
    QProcess* third = start(launch({QStringLiteral("--hidden")}));
    QVERIFY(third->waitForFinished(startTimeoutMs));
    QCOMPARE(third->exitCode(), 0);
    // Two lines means one for each later launch.
    QTRY_COMPARE_WITH_TIMEOUT((firstOutput += output(*first)).count(reopenedLine), 2, startTimeoutMs);

    stop(*first);
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
}

void TestReopen::hiddenStartRunsUntilSignalled_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestReopen::hiddenStartRunsUntilSignalled()
{
    QFETCH(int, signalNumber);
    QProcess* app = start(launch({QStringLiteral("--hidden")}));
    QVERIFY(app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(), startTimeoutMs);
    // A hidden start is still running 300 ms after it began listening.
    QVERIFY(!app->waitForFinished(300));

    // Sends the row's signal by pid; both signals must end in a normal exit with code 0.
    QCOMPARE(::kill(static_cast<pid_t>(app->processId()), signalNumber), 0);
    QVERIFY(app->waitForFinished(startTimeoutMs));
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 0);
    QVERIFY(!output(*app).contains(QStringLiteral("Error initializing launch at startup")));
}

void TestReopen::crashedInstanceIsReplaced()
{
    QProcess* crashed = start(launch({QStringLiteral("--hidden")}));
    QVERIFY(crashed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(), startTimeoutMs);
    // kill sends SIGKILL, so the process gets no chance to clean up.
    crashed->kill();
    QVERIFY(crashed->waitForFinished());
    // Its lock file and socket stay behind.
    QVERIFY(QFileInfo::exists(socketPath()));
    QVERIFY(!isListening());

    // The new instance must listen on the same path despite the file left behind.
    QProcess* next = start(launch({QStringLiteral("--hidden")}));
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(), startTimeoutMs);
    QCOMPARE(next->state(), QProcess::Running);

    // The replacement also answers a later launch.
    QProcess* again = start(launch({}));
    QVERIFY(again->waitForFinished(startTimeoutMs));
    QCOMPARE(again->exitCode(), 0);
    QString nextOutput;
    QTRY_VERIFY_WITH_TIMEOUT((nextOutput += output(*next)).contains(reopenedLine), startTimeoutMs);

    stop(*next);
    QCOMPARE(next->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestReopen)
#include "tst_reopen.moc"
