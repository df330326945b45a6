// The command line: its arguments, and whole runs as a separate process
// against the scriptable service.
#include "cli/cli_request.h"
#include "cli/tunnel_lines.h"
#include "controller/home_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace halvex;
using namespace halvex::test;

// Registered so CliRequest::Command can be a QTest data column in parsing_data and be read back
// with QFETCH.
Q_DECLARE_METATYPE(halvex::CliRequest::Command)

namespace {

// One finished child process; when the program cannot be started, runProgram returns this default,
// leaving exitCode at -1 and both streams empty.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program while this test's event loop keeps the scriptable service
// answering.
Run runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Gives the child 5 s to start; if it does not, a warning is logged and the default Run is
    // returned.
    if (!process.waitForStarted(5000)) {
        qWarning() << "cannot start" << program;
        return {};
    }
    // qWaitFor keeps this process's event loop running while it polls, so the scriptable service
    // living here can answer the child's requests; a blocking waitForFinished would stall it.
    // After 90 s the child is killed, and whatever output it produced is still read below.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 90000)) {
        process.kill();
        process.waitForFinished();
    }
    // Both streams are read only after the child has ended; QProcess buffers them until then.
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString binary(const char* name)
{
    // HALVEX_BINARY_DIR is a compile-time string literal joined to "/bin/" by adjacent-literal
    // concatenation, so binary("cli_harness") names bin/cli_harness under that directory.
    return QStringLiteral(HALVEX_BINARY_DIR "/bin/") + QString::fromLatin1(name);
}

} // namespace

class TestCli final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HomeFixture> f;

    QProcessEnvironment harnessEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HARNESS_SETTINGS"_qs, f->settings.path());
        environment.insert(u"HARNESS_SERVICE_URL"_qs, f->service.baseUrl().toString());
        environment.insert(u"HARNESS_BINARY_DIR"_qs, f->standIns.resourcesDir());
        environment.insert(u"HARNESS_SCRIPT_DIR"_qs, f->standIns.scriptDir());
        return environment;
    }

    // Every whole-run test goes through here, so each command runs in its own cli_harness process
    // and shares state with earlier runs only through the fixture.
    Run harness(const QStringList& arguments)
    {
        return runProgram(binary("cli_harness"), arguments, harnessEnvironment());
    }

private slots:
    void init() { f = std::make_unique<HomeFixture>(); }
    void cleanup() { f.reset(); }

    // Each row gives the words, a substring the parse error must contain, and the expected
    // command; the command column is only compared when the error column is empty, so error rows
    // carry help as a placeholder.
    void parsing_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("error"); // empty: parses
        QTest::addColumn<CliRequest::Command>("command");

        using C = CliRequest::Command;
        QTest::newRow("help") << QStringList{u"--help"_qs} << QString() << C::help;
        QTest::newRow("import") << QStringList{u"import"_qs, u"a.yaml"_qs, u"--resync"_qs} << QString() << C::import;
        QTest::newRow("import without a file") << QStringList{u"import"_qs} << u"import needs"_qs << C::help;
        QTest::newRow("connect with timeout")
            << QStringList{u"connect"_qs, u"--timeout"_qs, u"5"_qs} << QString() << C::connect;
        // Both "--timeout 5" and "--timeout=5" must reach the same result.
        QTest::newRow("connect with timeout=")
            << QStringList{u"connect"_qs, u"--timeout=5"_qs} << QString() << C::connect;
        QTest::newRow("bad timeout") << QStringList{u"connect"_qs, u"--timeout"_qs, u"soon"_qs} << u"--timeout"_qs
                                     << C::help;
        QTest::newRow("logs") << QStringList{u"logs"_qs, u"--level"_qs, u"WARN"_qs, u"--search"_qs, u"x"_qs}
                              << QString() << C::logs;
        // The level is accepted in upper case ("WARN") and lower case ("info"), but an unknown
        // word is an error naming the option.
        QTest::newRow("bad level") << QStringList{u"logs"_qs, u"--level"_qs, u"loud"_qs} << u"--level"_qs << C::help;
        QTest::newRow("stray argument") << QStringList{u"status"_qs, u"now"_qs} << u"Unexpected argument"_qs << C::help;
        QTest::newRow("allow") << QStringList{u"allow"_qs, u"laptop"_qs} << QString() << C::allow;
        QTest::newRow("block") << QStringList{u"block"_qs, u"laptop"_qs} << QString() << C::block;
        QTest::newRow("block without a name")
            << QStringList{u"block"_qs} << u"block needs the device's name"_qs << C::help;
        // Exactly one name is needed: two words are rejected with the same message as none.
        QTest::newRow("allow two names") << QStringList{u"allow"_qs, u"a"_qs, u"b"_qs}
                                         << u"allow needs the device's name"_qs << C::help;
        QTest::newRow("exit node") << QStringList{u"exit-node"_qs, u"10.0.0.7"_qs} << QString() << C::exitNode;
        QTest::newRow("exit node none") << QStringList{u"exit-node"_qs, u"none"_qs} << QString() << C::exitNode;
        QTest::newRow("exit node missing") << QStringList{u"exit-node"_qs} << u"exit-node needs"_qs << C::help;
        QTest::newRow("relays off") << QStringList{u"relays"_qs, u"off"_qs} << QString() << C::relays;
        QTest::newRow("relays maybe") << QStringList{u"relays"_qs, u"maybe"_qs} << u"relays needs on or off"_qs
                                      << C::help;
        QTest::newRow("auto-connect on") << QStringList{u"auto-connect"_qs, u"on"_qs} << QString() << C::autoConnect;
        QTest::newRow("reconnect with timeout")
            << QStringList{u"reconnect"_qs, u"--timeout"_qs, u"9"_qs} << QString() << C::reconnect;
        QTest::newRow("tunnels") << QStringList{u"tunnels"_qs} << QString() << C::tunnels;
        QTest::newRow("re-pair") << QStringList{u"re-pair"_qs} << QString() << C::rePair;
        // --help after a choice command parses as a help request rather than an error about the
        // missing on or off.
        QTest::newRow("choice help") << QStringList{u"relays"_qs, u"--help"_qs} << QString() << C::help;
    }

    // Every row must first count as a command for isCommand; error rows then only need the message
    // to contain the expected text, so the wording around it may change.
    void parsing()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, error);
        QFETCH(CliRequest::Command, command);
        QVERIFY(CliArguments::isCommand(words));
        const std::variant<CliRequest, QString> parsed = CliArguments::parse(words);
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QVERIFY2(std::get<QString>(parsed).contains(error), qPrintable(std::get<QString>(parsed)));
            return;
        }
        QVERIFY(std::holds_alternative<CliRequest>(parsed));
        QCOMPARE(std::get<CliRequest>(parsed).command, command);
        // These two checks are the same for every row: --hidden alone and an empty list are not
        // commands.
        QVERIFY(!CliArguments::isCommand({u"--hidden"_qs}));
        QVERIFY(!CliArguments::isCommand({}));
    }

    // Rows check that -v or --verbose is picked up wherever it stands, except where it is the
    // value of an option; the search column is the expected search filter, empty outside logs.
    void verboseFlag_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("search"); // logs only

        QTest::newRow("before the command") << QStringList{u"-v"_qs, u"status"_qs} << true << QString();
        QTest::newRow("after it") << QStringList{u"status"_qs, u"--verbose"_qs} << true << QString();
        QTest::newRow("among options")
            << QStringList{u"logs"_qs, u"--level"_qs, u"info"_qs, u"-v"_qs, u"--search"_qs, u"x"_qs} << true << u"x"_qs;
        // Here -v is taken as the value of --search, so verbose stays false and the search text is
        // "-v".
        QTest::newRow("an option's value") << QStringList{u"logs"_qs, u"--search"_qs, u"-v"_qs} << false << u"-v"_qs;
        QTest::newRow("after a name") << QStringList{u"block"_qs, u"laptop"_qs, u"-v"_qs} << true << QString();
        QTest::newRow("not given") << QStringList{u"status"_qs} << false << QString();
    }

    void verboseFlag()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, verbose);
        QFETCH(QString, search);
        QVERIFY(CliArguments::isCommand(words));
        const std::variant<CliRequest, QString> parsed = CliArguments::parse(words);
        const CliRequest* request = std::get_if<CliRequest>(&parsed);
        // get_if gives null when parsing failed; QVERIFY2 then prints the parse error and returns
        // before request is dereferenced.
        QVERIFY2(request, request ? "" : qPrintable(std::get<QString>(parsed)));
        QCOMPARE(request->verbose, verbose);
        QCOMPARE(request->filter.search(), search);
        // Alone it asks for no command: the desktop app starts.
        QVERIFY(!CliArguments::isCommand({u"--verbose"_qs}));
        QVERIFY(!CliArguments::isCommand({u"-v"_qs, u"--hidden"_qs}));
    }

    // Checks the values parsed requests carry, not just the command; each std::get here assumes
    // the parse succeeds.
    void parsedValues()
    {
        const CliRequest connect = std::get<CliRequest>(CliArguments::parse({u"connect"_qs, u"--timeout=7"_qs}));
        QCOMPARE(connect.timeout, std::chrono::seconds(7));
        const CliRequest logs = std::get<CliRequest>(
            CliArguments::parse({u"logs"_qs, u"--level=error"_qs, u"--search"_qs, u"Handshake"_qs}));
        QCOMPARE(logs.filter.level(), LogLevel::error);
        QCOMPARE(logs.filter.search(), u"Handshake"_qs);
        const CliRequest import = std::get<CliRequest>(CliArguments::parse({u"import"_qs, u"x.json"_qs}));
        QCOMPARE(import.file, u"x.json"_qs);
        QVERIFY(!import.resync);
        const CliRequest none = std::get<CliRequest>(CliArguments::parse({u"exit-node"_qs, u"none"_qs}));
        // "none" gives an empty optional, not the string "none".
        QVERIFY(!none.exitNode);
        const CliRequest node = std::get<CliRequest>(CliArguments::parse({u"exit-node"_qs, u"10.0.0.7"_qs}));
        QCOMPARE(node.exitNode, std::optional<QString>(u"10.0.0.7"_qs));
        QVERIFY(!std::get<CliRequest>(CliArguments::parse({u"relays"_qs, u"off"_qs})).switchOn);
        QVERIFY(std::get<CliRequest>(CliArguments::parse({u"auto-connect"_qs, u"on"_qs})).switchOn);
        // A name with a space inside one argument stays whole.
        QCOMPARE(std::get<CliRequest>(CliArguments::parse({u"block"_qs, u"my laptop"_qs})).name, u"my laptop"_qs);
        const CliRequest reconnect = std::get<CliRequest>(CliArguments::parse({u"reconnect"_qs, u"--timeout=9"_qs}));
        QCOMPARE(reconnect.timeout, std::chrono::seconds(9));
    }

    // Each row is a tunnel table in JSON and the one line tunnelLines must make from it against
    // the devices in tunnelPaths: tab-separated address, device name or "-", path, and for a
    // static host the hostname and resolved address.
    void tunnelPaths_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("line");
        QTest::newRow("direct with address")
            << u"{\"tunnels\":[{\"vpnIp\":\"10.0.0.2\",\"direct\":true,\"currentRemote\":\"192.0.2.2:4242\"}]}"_qs
            << u"10.0.0.2\tlaptop\tDirect · 192.0.2.2:4242"_qs;
        QTest::newRow("direct") << u"{\"tunnels\":[{\"vpnIp\":\"10.0.0.2\",\"direct\":true}]}"_qs
                                << u"10.0.0.2\tlaptop\tDirect"_qs;
        QTest::newRow("relayed, one relay unnamed")
            << u"{\"tunnels\":[{\"vpnIp\":\"10.0.0.3\",\"direct\":false,\"relays\":[\"10.0.0.1\",\"10.0.0.9\"]}]}"_qs
            << u"10.0.0.3\t-\tRelayed via hub, 10.0.0.9"_qs;
        // "direct" given as the string "true" instead of a boolean gives "Connecting…", not
        // "Direct".
        QTest::newRow("not yet") << u"{\"tunnels\":[{\"vpnIp\":\"10.0.0.4\",\"direct\":\"true\"}]}"_qs
                                 << u"10.0.0.4\t-\tConnecting…"_qs;
        QTest::newRow("static host")
            << u"{\"tunnels\":[{\"vpnIp\":\"10.0.0.1\",\"direct\":true,\"staticHostname\":\"hub.example\",\"resolvedAddress\":\"192.0.2.1:4242\"}]}"_qs
            << u"10.0.0.1\thub\tDirect\thub.example → 192.0.2.1:4242"_qs;
    }

    void tunnelPaths()
    {
        QFETCH(QString, table);
        QFETCH(QString, line);
        // The third device has an empty name on purpose, which the relayed row depends on.
        const DeviceList devices{Json{{"ip", "10.0.0.1"}, {"name", "hub"}},
                                 Json{{"ip", "10.0.0.2"}, {"name", "laptop"}},
                                 Json{{"ip", "10.0.0.9"}, {"name", ""}}};
        QCOMPARE(tunnelLines(readTunnelTable(table), devices), QStringList{line});
    }

    void connectThenStatus()
    {
        // The hostname stored here is what status prints as its second line.
        HomeFixture::storeConfiguration(u"home.example.net"_qs);
        f->scriptHealthyService(u"disconnected"_qs);
        // The tunnel logs its handshake as soon as it is started.
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/start") {
                f->setServiceStatus(u"connected"_qs);
                f->appendServiceLog(handshakeLine());
            }
        });

        const Run connected = harness({u"connect"_qs, u"--timeout"_qs, u"20"_qs});
        QVERIFY2(connected.exitCode == 0, qPrintable(connected.err));
        QCOMPARE(connected.out, u"Connected\n"_qs);
        // Exactly one start request: connect must not repeat it while waiting.
        QCOMPARE(f->service.requestCount(u"/start"_qs), 1);

        const Run status = harness({u"status"_qs});
        QCOMPARE(status.exitCode, 0);
        QCOMPARE(status.out, u"Connected\nhome.example.net\n"_qs);

        const Run logs = harness({u"logs"_qs, u"--level"_qs, u"info"_qs, u"--search"_qs, u"HANDSHAKE"_qs});
        QCOMPARE(logs.exitCode, 0);
        // The search "HANDSHAKE" matches "Handshake message received", so the search ignores case;
        // exactly one line is printed.
        QCOMPARE(logs.out.count(u'\n'), 1);
        QVERIFY(logs.out.contains(u"Handshake message received"_qs));
    }

    // Reading commands ask what they show and no more: no version check of
    // the service (no run of the shipped binary, no "/version"), no settings
    // switches; connect still checks the service it is about to drive.
    void readingCommandsSkipTheChecksTheyDoNotNeed_data()
    {
        // checksTheService says whether the run should request /version, run the shipped binary
        // and read the auto-connect setting; all three go together.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("checksTheService");
        QTest::newRow("status") << QStringList{u"status"_qs} << false;
        QTest::newRow("logs") << QStringList{u"logs"_qs} << false;
        QTest::newRow("tunnels") << QStringList{u"tunnels"_qs} << false;
        QTest::newRow("connect") << QStringList{u"connect"_qs, u"--timeout"_qs, u"20"_qs} << true;
    }

    void readingCommandsSkipTheChecksTheyDoNotNeed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, checksTheService);
        HomeFixture::storeConfiguration(u"home.example.net"_qs);
        f->scriptHealthyService(u"connected"_qs);
        f->setServiceLog({handshakeLine()});

        const Run run = harness(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(f->service.requestCount(u"/version"_qs) > 0, checksTheService);
        // The shipped binary is run exactly when the service is checked.
        QCOMPARE(f->standIns.binaryRuns().isEmpty(), !checksTheService);
        QCOMPARE(f->service.requestCount(u"/config?setting=auto-connect"_qs) > 0, checksTheService);
        // None of these commands needs the elevator.
        QVERIFY(f->standIns.elevatorRuns().isEmpty());
    }

    // A handshake left in the log by an earlier tunnel is no tunnel: the
    // service's "disconnected" decides, and the command starts one.
    void anOldHandshakeDoesNotPassForATunnel()
    {
        HomeFixture::storeConfiguration();
        f->scriptHealthyService(u"disconnected"_qs);
        // The only handshake in the log is stamped ten minutes (600 s) ago, while the service
        // still reports disconnected.
        f->setServiceLog({handshakeLine(QDateTime::currentDateTime().addSecs(-600))});
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/start") {
                f->setServiceStatus(u"connected"_qs);
                f->appendServiceLog(handshakeLine());
            }
        });

        const Run status = harness({u"status"_qs});
        // Only the first line of status output is compared.
        QCOMPARE(status.out.section(u'\n', 0, 0), u"Disconnected"_qs);
        const Run run = harness({u"connect"_qs, u"--timeout"_qs, u"20"_qs});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, u"Connected\n"_qs);
        // connect starts the tunnel despite the old handshake, exactly once.
        QCOMPARE(f->service.requestCount(u"/start"_qs), 1);
    }

    void connectEndingInError()
    {
        HomeFixture::storeConfiguration();
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            // The tunnel logs its failure a moment after it starts.
            if (request.target == u"/start") {
                // The error line arrives 300 ms after /start, so connect has to keep reading the
                // log after starting rather than judge at once.
                QTimer::singleShot(300ms, this, [this] {
                    f->appendServiceLog(serviceLine(QDateTime::currentDateTime(), u"error"_qs, u"no lighthouse"_qs));
                });
            }
        });
        const Run run = harness({u"connect"_qs});
        // A failed connect exits with CliExit::failed and prints the state "Error" as its result.
        QCOMPARE(run.exitCode, int(CliExit::failed));
        QCOMPARE(run.out, u"Error\n"_qs);
        // Why, without --verbose: the tunnel's own error line.
        const QStringList told = run.err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(u"The tunnel failed: "_qs), qPrintable(run.err));
        QVERIFY(told.first().contains(u"msg=\"no lighthouse\""_qs));
    }

    // Nothing here makes the status connected, so with a one-second limit connect gives up with
    // timedOut and prints the last state it saw, "Connecting".
    void connectTimesOut()
    {
        HomeFixture::storeConfiguration();
        const Run run = harness({u"connect"_qs, u"--timeout=1"_qs});
        QCOMPARE(run.exitCode, int(CliExit::timedOut));
        QCOMPARE(run.out, u"Connecting\n"_qs);
    }

    void startUpFailuresExitWithTheReason()
    {
        // A 401 carrying UNAUTHORIZED on /status makes start-up fail: nothing on standard output,
        // and the reason tells the user to re-pair.
        f->service.setReply(u"/status"_qs, ScriptedReply::json(401, messageBody(u"UNAUTHORIZED"_qs)));
        const Run run = harness({u"status"_qs});
        QCOMPARE(run.exitCode, int(CliExit::startupFailed));
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(u"Re-pair Service"_qs), qPrintable(run.err));
    }

    void withoutConfiguration()
    {
        // No configuration was stored, so both commands stop with noConfiguration.
        QCOMPARE(harness({u"connect"_qs}).exitCode, int(CliExit::noConfiguration));
        QCOMPARE(harness({u"devices"_qs}).exitCode, int(CliExit::noConfiguration));
    }

    void importAndResync()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"site.yaml"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pki:\n  ca: CA\nstatic_host_map:\n  \"10.0.0.1\": [\"a.example.net:4242\"]\n");
        file.close();

        const Run imported = harness({u"import"_qs, file.fileName()});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        QCOMPARE(imported.out, u"Config uploaded successfully!\nSite: 10.0.0.1\n"_qs);
        // The service recorded no request at all during the import.
        QCOMPARE(f->service.requests().size(), 0); // import needs no service

        const Run resynced = harness({u"import"_qs, file.fileName(), u"--resync"_qs, u"--verbose"_qs});
        QCOMPARE(resynced.exitCode, 0);
        // With --verbose the merge message shows on standard error.
        QVERIFY(resynced.err.contains(u"Config merge completed"_qs));

        QFile bad(dir.filePath(u"bad.yaml"_qs));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // A YAML list instead of a mapping is refused with CliExit::failed.
        bad.write("- a\n- b\n");
        bad.close();
        const Run refused = harness({u"import"_qs, bad.fileName()});
        QCOMPARE(refused.exitCode, int(CliExit::failed));
        QVERIFY(refused.err.contains(u"Error uploading file: "_qs));

        // A path to notes.txt, which was never written, ends with the usage exit code.
        QCOMPARE(harness({u"import"_qs, dir.filePath(u"notes.txt"_qs)}).exitCode, int(CliExit::usage));
    }

    // Choosing no exit node when none is chosen changes nothing, and says so.
    void noExitNodeTwice()
    {
        HomeFixture::storeConfiguration();
        // Run twice so the second run starts with no exit node already set and must still succeed
        // with the same message.
        for (int i = 0; i < 2; ++i) {
            const Run run = harness({u"exit-node"_qs, u"none"_qs});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(run.out, u"No exit node set\n"_qs);
        }
    }

    // The app's log lines only with --verbose; results and exit codes the
    // same either way.
    void logLinesOnlyWhenVerbose_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("logLine"); // one the command always logs

        // Each row pairs a command with a log line it always writes, which must reach standard
        // error only under --verbose.
        QTest::newRow("status") << QStringList{u"status"_qs} << u"Initializing VPN service..."_qs;
        QTest::newRow("connect") << QStringList{u"connect"_qs, u"--timeout=20"_qs} << u"Starting VPN connection..."_qs;
        QTest::newRow("logs") << QStringList{u"logs"_qs} << u"[DesktopVpnService] Sending GET request to /logs"_qs;
        QTest::newRow("relays") << QStringList{u"relays"_qs, u"off"_qs} << u"VPN service initialized."_qs;
    }

    void logLinesOnlyWhenVerbose()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, logLine);
        HomeFixture::storeConfiguration(u"home.example.net"_qs);
        f->scriptHealthyService(u"disconnected"_qs);
        connect(&f->service, &ScriptableService::requestReceived, this, [this](const RecordedRequest& request) {
            if (request.target == u"/start"_qs) {
                f->setServiceStatus(u"connected"_qs);
                f->appendServiceLog(handshakeLine());
            }
        });

        // The verbose run goes first; setting the status back to disconnected afterwards lets the
        // quiet run start from the same state, so connect has to start again.
        const Run verbose = harness(arguments + QStringList{u"--verbose"_qs});
        f->setServiceStatus(u"disconnected"_qs);
        const Run quiet = harness(arguments);

        QVERIFY2(quiet.exitCode == 0, qPrintable(quiet.err));
        QCOMPARE(quiet.exitCode, verbose.exitCode);
        // The app's own log lines carry the time they were written.
        static const QRegularExpression stamp(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_qs, QRegularExpression::MultilineOption);
        // Time stamps are removed from each line start before comparing, since the two runs happen
        // at different times.
        QCOMPARE(QString(quiet.out).remove(stamp), QString(verbose.out).remove(stamp));
        QVERIFY(!quiet.out.isEmpty());
        QVERIFY2(verbose.err.contains(logLine), qPrintable(verbose.err));
        QVERIFY2(quiet.err.isEmpty(), qPrintable(quiet.err));
    }

    // Without --verbose, failures and what the user has to do still reach
    // standard error; confirmations the result repeats do not.
    void messagesWithoutVerbose()
    {
        HomeFixture::storeConfiguration();
        f->scriptHealthyService(u"connected"_qs);
        f->setServiceLog({handshakeLine()});
        // /config now fails with 500 and "disk full"; auto-connect on must report that in a single
        // line on standard error and print nothing as a result.
        f->service.setReply(u"/config"_qs, ScriptedReply::json(500, messageBody(u"disk full"_qs)));

        const Run refused = harness({u"auto-connect"_qs, u"on"_qs});
        QCOMPARE(refused.exitCode, int(CliExit::failed));
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.startsWith(u"Error setting auto-connect: "_qs), qPrintable(refused.err));
        QVERIFY(refused.err.contains(u"disk full"_qs));
        QCOMPARE(refused.err.count(u'\n'), 1);

        const Run blocked = harness({u"block"_qs, u"laptop"_qs});
        QCOMPARE(blocked.exitCode, 0);
        QCOMPARE(blocked.out, u"laptop is now blocked\n"_qs);
        // The block itself succeeds, but with the connection up the user must act, so this hint
        // reaches standard error even without --verbose.
        QCOMPARE(blocked.err, u"The connection is up: run halvex_cloud reconnect to apply this change\n"_qs);

        // With /config answering 200 again, disconnect prints only its result and nothing on
        // standard error.
        f->service.setReply(u"/config"_qs, ScriptedReply::json(200, messageBody(u"ok"_qs)));
        const Run disconnected = harness({u"disconnect"_qs});
        QCOMPARE(disconnected.exitCode, 0);
        QCOMPARE(disconnected.out, u"Disconnected\n"_qs);
        QVERIFY2(disconnected.err.isEmpty(), qPrintable(disconnected.err));
    }

    // Runs the real halvex_cloud rather than cli_harness: --help exits 0 with its text on standard
    // output, and a bad level is a usage error on standard error only.
    void theProgramItself()
    {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const Run help = runProgram(binary("halvex_cloud"), {u"--help"_qs}, environment);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(u"Exit codes:"_qs));
        QVERIFY(help.err.isEmpty());

        const Run usage = runProgram(binary("halvex_cloud"), {u"logs"_qs, u"--level"_qs, u"loud"_qs}, environment);
        QCOMPARE(usage.exitCode, int(CliExit::usage));
        QVERIFY(usage.out.isEmpty());
        QVERIFY(usage.err.contains(u"--level"_qs));
    }

    // A command runs on the core library alone: while it waits on the
    // service, the process has mapped none of Qt's GUI, widget or multimedia
    // libraries, nor the app's desktop library.
    void aCommandMapsNoGuiLibrary()
    {
        // /status never answers, so the process stays alive, waiting on the service, while its
        // mappings are read.
        f->service.setReply(u"/status"_qs, ScriptedReply::hang());
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_CONFIG_HOME point at an empty temporary directory, so the program finds
        // none of the user's settings; HALVEX_SERVICE_URL sends it to this fixture's service.
        environment.insert(u"HOME"_qs, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_qs, home.filePath(u"config"_qs));
        environment.insert(u"HALVEX_SERVICE_URL"_qs, f->service.baseUrl().toString());

        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(binary("halvex_cloud"), {u"status"_qs});
        QVERIFY(process.waitForStarted(5000));
        // QTRY polls with the event loop running, so the service can receive the request; once
        // /status is seen the program is inside its command.
        QTRY_VERIFY_WITH_TIMEOUT(f->service.requestCount(u"/status"_qs) > 0, 20000);

        // Reads the child's memory map from Linux /proc before killing it.
        QFile maps(u"/proc/%1/maps"_qs.arg(process.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString mapped = QString::fromUtf8(maps.readAll());
        process.kill();
        process.waitForFinished();
        // Finding the core library shows these are the command's own mappings before absence of
        // the others is trusted.
        QVERIFY2(mapped.contains(u"libhalvex-core.so"_qs), "not the program's own mappings");
        for (const QString& library :
             {u"libQt6Gui"_qs, u"libQt6Widgets"_qs, u"libQt6Multimedia"_qs, u"libhalvex-desktop"_qs}) {
            QVERIFY2(!mapped.contains(library), qPrintable(library + u" is mapped"_qs));
        }
    }

    // A plain launch loads the desktop library from its place beside the
    // program; a program without it says so instead of crashing.
    void aPlainLaunchWithoutTheDesktopLibrary()
    {
        // The copy sits in the bin folder of a fresh temporary directory, with nothing under lib
        // beside it.
        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkpath(u"bin"_qs));
        const QString copy = elsewhere.filePath(u"bin/halvex_cloud"_qs);
        QVERIFY(QFile::copy(binary("halvex_cloud"), copy));

        // --hidden is not a command, so this is a plain launch that needs the desktop library.
        const Run run = runProgram(copy, {u"--hidden"_qs}, QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.exitCode, 1);
        // The expected path is canonical, resolving any symlink in the temporary directory's path,
        // to match the path the program prints.
        const QString folder = QFileInfo(elsewhere.path()).canonicalFilePath();
        QVERIFY2(run.err.contains(u"Halvex Cloud cannot start its desktop app ("_qs + folder +
                                  u"/lib/halvex-cloud/libhalvex-desktop.so)"_qs),
                 qPrintable(run.err));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
