// The service's pure rules: who may talk to it, which documents it runs and
// how, what the tunnel table says, how its log lines read, its unit file and
// which replacement binaries it trusts (and that it uses the one it checked).
#include "api/request_guard.h"
#include "base/document.h"
#include "base/log_line.h"
#include "install/binary_trust.h"
#include "install/replacement.h"
#include "install/service_program.h"
#include "install/systemd_unit.h"
#include "tunnel/tunnel_table.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace halvex::tessarine;

using namespace Qt::StringLiterals;

// Rows written as raw literals.
static QString text(const char* utf8)
{
    // Decoding the bytes as UTF-8 lets the raw literals below sit in QString columns, so JSON with
    // many quotes stays readable and is compared as text.
    return QString::fromUtf8(utf8);
}

namespace {

// One PEM-framed block is used for ca, cert and key alike; the "valid" row shows validateDocument
// accepts it in all three places, while rows that swap in a path or a number are refused.
const char* const pem = "-----BEGIN NEBULA CERTIFICATE-----\nAAAA\n-----END NEBULA CERTIFICATE-----\n";

// Builds the smallest document these rows treat as valid: pki with inline ca, cert and key, and a
// tun device. Each row's changes are then applied on top of it.
Json documentWith(const Json& changes)
{
    Json document{{"pki", {{"ca", pem}, {"cert", pem}, {"key", pem}}}, {"tun", {{"dev", "nebula1"}}}};
    // merge_patch merges objects member by member, so {"pki":{"cert":...}} replaces only cert and
    // keeps ca and key. A null member deletes its key, which is how the "ca missing" row removes
    // pki.ca.
    document.merge_patch(changes);
    return document;
}

} // namespace

// Each slot ending in _data adds columns and rows; QTest then runs the slot of the same name once
// per row, and QFETCH reads that row's cells. The cases that build root-owned files skip unless
// the test runs as root.
class TestServiceRules final : public QObject
{
    Q_OBJECT

private slots:
    // Covers equal secrets, a change in the last byte, a prefix either way, an empty secret and a
    // NUL tail. Together they show secretsMatch compares the whole length as well as the bytes.
    void secretsCompareWholly_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("match");
        QTest::newRow("same") << u"s3cret-XYZ"_s << u"s3cret-XYZ"_s << true;
        QTest::newRow("last byte differs") << u"s3cret-XYZ"_s << u"s3cret-XYA"_s << false;
        QTest::newRow("prefix") << u"s3cret-XYZ"_s << u"s3cret"_s << false;
        QTest::newRow("longer") << u"s3cret"_s << u"s3cret-XYZ"_s << false;
        QTest::newRow("empty given") << u"s3cret"_s << u""_s << false;
        // toStdString keeps the NUL, so "abc" (3 bytes) is compared with "abc\0" (4 bytes); a
        // comparison that stopped at the first NUL would call them equal.
        QTest::newRow("differs by a NUL tail") << u"abc"_s << QStringLiteral("abc") + QChar(0) << false;
    }
    void secretsCompareWholly()
    {
        QFETCH(QString, expected);
        QFETCH(QString, given);
        QFETCH(bool, match);
        QCOMPARE(secretsMatch(expected.toStdString(), given.toStdString()), match);
    }

    // Status 0 means refuseRequest returns nothing and the request goes through. messagePart is a
    // piece of text the refusal message must contain. An empty host or secret cell stands for a
    // header that was not sent at all.
    void requestsFromOutsideAreRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("origin");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("app") << u"localhost:27475"_s << false << u"pair"_s << u"pair"_s << 0 << u""_s;
        QTest::newRow("numeric host") << u"127.0.0.1:27475"_s << false << u"pair"_s << u"pair"_s << 0 << u""_s;
        // The host name is matched without regard to case, and the port part may be left out.
        QTest::newRow("host without port") << u"LOCALHOST"_s << false << u"pair"_s << u"pair"_s << 0 << u""_s;
        QTest::newRow("browser origin") << u"localhost:27475"_s << true << u"pair"_s << u"pair"_s << 403
                                        << u"web pages"_s;
        // Host must be exactly a local name: a foreign name, a name that only ends in "localhost",
        // and a port that is not digits all give 403.
        QTest::newRow("rebound name") << u"evil.example:27475"_s << false << u"pair"_s << u"pair"_s << 403 << u"Host"_s;
        QTest::newRow("name ending in localhost")
            << u"evil-localhost:27475"_s << false << u"pair"_s << u"pair"_s << 403 << u"Host"_s;
        QTest::newRow("port not a number")
            << u"localhost:http"_s << false << u"pair"_s << u"pair"_s << 403 << u"Host"_s;
        // The empty cell leaves request.host unset, so this row is a request with no Host header
        // at all, not one with an empty Host header.
        QTest::newRow("no host") << u""_s << false << u"pair"_s << u"pair"_s << 403 << u"Host"_s;
        QTest::newRow("wrong secret") << u"localhost"_s << false << u"other"_s << u"pair"_s << 401 << u"Unauthorized"_s;
        QTest::newRow("no secret sent") << u"localhost"_s << false << u""_s << u"pair"_s << 401 << u"Unauthorized"_s;
        // Nothing stored and nothing sent still gives 401, so an unpaired service never treats two
        // empty secrets as a match.
        QTest::newRow("service not paired") << u"localhost"_s << false << u""_s << u""_s << 401 << u"Unauthorized"_s;
    }
    void requestsFromOutsideAreRefused()
    {
        QFETCH(QString, host);
        QFETCH(bool, origin);
        QFETCH(QString, secret);
        QFETCH(QString, stored);
        QFETCH(int, status);
        QFETCH(QString, messagePart);
        RequestOrigin request;
        // Fields are set only for non-empty cells; otherwise they keep the defaults of a fresh
        // RequestOrigin.
        if (!host.isEmpty()) {
            request.host = host.toStdString();
        }
        request.hasOriginHeader = origin;
        if (!secret.isEmpty()) {
            request.secret = secret.toStdString();
        }
        // A refusal carries an HTTP status and a message; the message must contain this row's
        // messagePart.
        const auto refusal = refuseRequest(request, stored.toStdString());
        QCOMPARE(refusal ? refusal->status : 0, status);
        if (refusal) {
            QVERIFY2(QString::fromStdString(refusal->message).contains(messagePart), refusal->message.c_str());
            // The app tells a service paired with someone else from one that
            // refuses for another reason by these words.
            const QString lower = QString::fromStdString(refusal->message).toLower();
            // The rule holds both ways: every 401 message names "unauthorized" or "secret", in any
            // case, and no 403 message does. This keeps the two kinds of refusal apart for the
            // reader of the message.
            QCOMPARE(lower.contains(QLatin1String("unauthorized")) || lower.contains(QLatin1String("secret")),
                     status == 401);
        }
    }

    // An empty error cell means validateDocument must return the parsed Json. Otherwise it must
    // return a DocumentError whose message contains the cell's text.
    void documentsAreCheckedBeforeNebulaSeesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Serialises documentWith(changes), so each row differs from the valid base by exactly the
        // change it names.
        const auto doc = [](const Json& changes) {
            return QString::fromStdString(documentWith(changes).dump());
        };
        QTest::newRow("valid") << doc(Json::object()) << u""_s;
        // YAML-looking text fails at the JSON parse, before any section checks run.
        QTest::newRow("not json") << u"pki: {}"_s << u"not valid JSON"_s;
        QTest::newRow("a list") << u"[1,2]"_s << u"not a JSON object"_s;
        QTest::newRow("no pki") << text(R"({"tun":{}})") << u"no pki section"_s;
        QTest::newRow("cert as a path") << doc({{"pki", {{"cert", "/etc/shadow"}}}})
                                        << u"pki.cert must be given inline"_s;
        QTest::newRow("key as a path") << doc({{"pki", {{"key", "/root/key"}}}}) << u"pki.key must be given inline"_s;
        QTest::newRow("ca missing") << doc({{"pki", {{"ca", nullptr}}}}) << u"no pki.ca"_s;
        QTest::newRow("ca a number") << doc({{"pki", {{"ca", 5}}}}) << u"pki.ca must be given inline"_s;
        // A document that brings its own sshd is refused when enabled is true and also when
        // enabled is left out.
        QTest::newRow("own sshd") << doc({{"sshd", {{"enabled", true}, {"listen", "0.0.0.0:22"}}}}) << u"sshd"_s;
        QTest::newRow("sshd without enabled") << doc({{"sshd", {{"listen", "0.0.0.0:22"}}}}) << u"sshd"_s;
        // Only an sshd that is explicitly switched off gets through; documentForNebula later
        // writes its own sshd section.
        QTest::newRow("sshd switched off") << doc({{"sshd", {{"enabled", false}}}}) << u""_s;
        // logging is checked for shape as well: an array is refused even though it is valid JSON.
        QTest::newRow("logging a list") << doc({{"logging", Json::array()}}) << u"logging must be a mapping"_s;
        // chopped(1) drops the base document's closing brace; the lambda then adds "deep": with
        // lists opening and lists closing brackets, and closes the object again. For example,
        // nested(63) gives 1 object level + 63 arrays = 64 levels.
        const auto nested = [](int lists) -> QString {
            return QString::fromStdString(documentWith(Json::object()).dump()).chopped(1) + u",\"deep\":"_s +
                   QString(lists, u'[') + QString(lists, u']') + u'}';
        };
        // The document itself is the first level.
        QTest::newRow("nested 64 levels") << nested(63) << u""_s;
        // With 64 arrays the depth is 1 + 64 = 65, one past the limit.
        QTest::newRow("nested 65 levels") << nested(64) << u"nested deeper than 64 levels"_s;
        // A very deep input gets the same depth message as one just past the limit.
        QTest::newRow("nested 100,000 levels") << nested(100000) << u"nested deeper than 64 levels"_s;
        // The value holds 1000 '[' followed by a quote and a '{'. dump() escapes the quote, so the
        // depth count must skip the contents of strings, escaped quotes included. Counted as
        // nesting, this text would be far over 64.
        QTest::newRow("brackets inside text do not nest")
            << QString::fromStdString(documentWith({{"note", std::string(1000, '[') + "\"{"}}).dump()) << u""_s;
    }
    void documentsAreCheckedBeforeNebulaSeesThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The result is a variant holding either the Json or a DocumentError; the check looks only
        // at which alternative is held and at the message.
        const auto result = validateDocument(text.toStdString());
        if (error.isEmpty()) {
            QVERIFY(std::holds_alternative<Json>(result));
        } else {
            QVERIFY(std::holds_alternative<DocumentError>(result));
            QVERIFY2(QString::fromStdString(std::get<DocumentError>(result).message).contains(error),
                     std::get<DocumentError>(result).message.c_str());
        }
    }

    // The logging cell is JSON text for the document's logging section, and level is the level the
    // prepared document must end up with.
    void nebulaGetsTheTextLogAndOurConsoleOnly_data()
    {
        QTest::addColumn<QString>("logging");
        QTest::addColumn<QString>("level");
        // With no logging section the level falls back to info.
        QTest::newRow("none given") << u"null"_s << u"info"_s;
        QTest::newRow("json format asked") << text(R"({"format":"json","level":"debug"})") << u"debug"_s;
        // An unknown level also falls back to info, and the disable_timestamp request is
        // overridden (checked below).
        QTest::newRow("unknown level") << text(R"({"level":"chatty","disable_timestamp":true})") << u"info"_s;
    }
    void nebulaGetsTheTextLogAndOurConsoleOnly()
    {
        QFETCH(QString, logging);
        QFETCH(QString, level);
        ConsoleSettings console;
        console.port = 40123;
        console.hostKeyFile = "/state/host_key";
        console.authorizedKey = "ssh-ed25519 AAAAtest";
        // The test starts from the one sshd form validateDocument accepts, switched off, and
        // checks that documentForNebula switches it on with the console's settings.
        Json document = documentWith({{"sshd", {{"enabled", false}}}});
        // Json::parse("null") yields a null value, which makes the "none given" row a logging key
        // that is present but null.
        document["logging"] = Json::parse(logging.toStdString());
        const Json prepared = documentForNebula(document, console);
        // In every row the format is forced to text and timestamps are kept, whatever the document
        // asked for.
        QVERIFY(prepared["logging"]["format"] == "text");
        QVERIFY(prepared["logging"]["level"] == level.toStdString());
        QVERIFY(prepared["logging"]["disable_timestamp"] == false);
        QVERIFY(prepared["sshd"]["enabled"] == true);
        QVERIFY(prepared["sshd"]["listen"] == "127.0.0.1:40123");
        QVERIFY(prepared["sshd"]["host_key"] == "/state/host_key");
        QCOMPARE(prepared["sshd"]["authorized_users"].size(), std::size_t(1));
        // There is exactly one authorized user, and its keys list holds only the console's key.
        QVERIFY(prepared["sshd"]["authorized_users"][0]["keys"] == Json::array({"ssh-ed25519 AAAAtest"}));
        // Sections the service does not rewrite, such as pki and tun, pass through unchanged.
        QVERIFY(prepared["pki"] == document["pki"]);
        QVERIFY(prepared["tun"] == document["tun"]);
    }

    // hostmap is JSON text of the host map list and document is the configuration in use. The
    // expected table is compared as dump() text, so key order and which keys are present both
    // count.
    void tunnelTableFromTheHostMap_data()
    {
        QTest::addColumn<QString>("hostmap");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");
        // A currentRemote marks the peer direct, and currentRelaysToMe is copied as relays.
        QTest::newRow("direct peer")
            << text(R"([{"vpnIp":"10.0.0.2","currentRemote":"192.0.2.2:4242","currentRelaysToMe":[]}])") << u"{}"_s
            << text(R"({"tunnels":[{"vpnIp":"10.0.0.2","direct":true,"currentRemote":"192.0.2.2:4242","relays":[]}]})");
        // With currentRemote null the peer is not direct, and the output has no currentRemote key
        // at all.
        QTest::newRow("relayed peer")
            << text(R"([{"vpnIp":"10.0.0.3","currentRemote":null,"currentRelaysToMe":["10.0.0.1"]}])") << u"{}"_s
            << text(R"({"tunnels":[{"vpnIp":"10.0.0.3","direct":false,"relays":["10.0.0.1"]}]})");
        // An {ip, port} object is turned into text, with the IPv6 address in brackets:
        // "[2001:db8::4]:4242".
        QTest::newRow("address objects")
            << text(R"([{"vpnIp":"10.0.0.4","currentRemote":{"ip":"2001:db8::4","port":4242}}])") << u"{}"_s
            << text(
                   R"({"tunnels":[{"vpnIp":"10.0.0.4","direct":true,"currentRemote":"[2001:db8::4]:4242","relays":[]}]})");
        // The name entries map a vpnIp to host:port names; the table adds staticHostname without
        // the port, plus resolvedAddress.
        QTest::newRow("static host by name")
            << text(R"([{"vpnIp":"10.0.0.1","currentRemote":"192.0.2.1:4242"}])")
            << text(
                   R"({"static_host_map":{"10.0.0.1":["192.0.2.1:4242"]},"tsrn_static_host_hostnames":{"10.0.0.1":["lh.example:4242"]}})")
            << text(
                   R"({"tunnels":[{"vpnIp":"10.0.0.1","direct":true,"currentRemote":"192.0.2.1:4242","relays":[],"staticHostname":"lh.example","resolvedAddress":"192.0.2.1:4242"}]})");
        QTest::newRow("static host by name, relayed")
            << text(R"([{"vpnIp":"10.0.0.1","currentRelaysToMe":["10.0.0.9"]}])")
            << text(
                   R"({"static_host_map":{"10.0.0.1":["lh.example:4242","192.0.2.1:4242"]},"tsrn_static_host_hostnames":{"10.0.0.1":["lh.example:4242"]}})")
            << text(
                   R"({"tunnels":[{"vpnIp":"10.0.0.1","direct":false,"relays":["10.0.0.9"],"staticHostname":"lh.example","resolvedAddress":"192.0.2.1:4242"}]})");
        // Entries with no vpnIp, non-object entries and an empty vpnIp are each dropped rather
        // than reported.
        QTest::newRow("entries without address skipped")
            << text(R"([{"currentRemote":"192.0.2.2:4242"},5,{"vpnIp":""}])") << u"{}"_s << text(R"({"tunnels":[]})");
        // A null host map gives an empty table. By contrast, an object or text that is not JSON
        // throws (see the next case).
        QTest::newRow("null host map") << u"null"_s << u"{}"_s << text(R"({"tunnels":[]})");
    }
    void tunnelTableFromTheHostMap()
    {
        QFETCH(QString, hostmap);
        QFETCH(QString, document);
        QFETCH(QString, expected);
        // The document cell is parsed here, so every document row must be valid JSON.
        const Json table = tunnelTableFromHostmap(hostmap.toStdString(), Json::parse(document.toStdString()));
        QCOMPARE(QString::fromStdString(table.dump()), expected);
    }

    void aHostMapThatIsNoListIsAnError()
    {
        // tunnelTableFromHostmap throws std::runtime_error both for an object in place of a list
        // and for text that is not JSON.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tunnelTableFromHostmap("{\"a\":1}", Json::object()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tunnelTableFromHostmap("not json", Json::object()));
    }

    // expected is everything after the time field, which the test adds itself.
    void logLinesReadLikeNebulas_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // A message with no space is written bare after msg=.
        QTest::newRow("plain") << u"started"_s << u""_s << text(R"(level=info msg=started)");
        QTest::newRow("quoted") << u"Tessarine service started"_s << u""_s
                                << text(R"(level=info msg="Tessarine service started")");
        // Quotes become \" and the line feed becomes the two characters \n, so a record stays on
        // one line.
        QTest::newRow("quotes and line feeds")
            << u"say \"hi\"\nnext"_s << u""_s << u"level=info msg=\"say \\\"hi\\\"\\nnext\""_s;
        // The field value is quoted although it has no space, so quoting depends on more than
        // spaces.
        QTest::newRow("field") << u"x"_s << u"127.0.0.1:27475"_s
                               << text(R"(level=info msg=x listen="127.0.0.1:27475")");
    }
    void logLinesReadLikeNebulas()
    {
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        LogFields fields;
        if (!field.isEmpty()) {
            fields.emplace_back("listen", field.toStdString());
        }
        // A fixed instant makes the time field predictable; its microsecond part shows up as six
        // fractional digits.
        const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(1781600000123456));
        const std::string line = formatLogLine(when, LogLevel::info, message.toStdString(), fields);
        QCOMPARE(QString::fromStdString(line), u"time=\"2026-06-16T08:53:20.123456Z\" "_s + expected);
        QVERIFY(line.find('\n') == std::string::npos);
        // Reading msg back undoes the quoting and escaping, giving the message exactly as it was
        // passed in.
        QCOMPARE(QString::fromStdString(logFieldValue(line, "msg")), message);
    }

    // Values are read from a line in the same format, written by another program.
    void fieldsAreReadFromNebulasLines()
    {
        const std::string line = R"(time="2026-12-16T09:24:02Z" level=info msg="Handshake message received" )"
                                 R"(certName=lh udpAddr="192.0.2.1:4242" vpnIp=198.51.100.1)";
        QCOMPARE(logFieldValue(line, "vpnIp"), std::string("198.51.100.1"));
        QCOMPARE(logFieldValue(line, "udpAddr"), std::string("192.0.2.1:4242"));
        // "Name" does not match inside "certName": a key must match whole. A key that matches
        // nothing yields an empty string, not an error.
        QCOMPARE(logFieldValue(line, "Name"), std::string());
        QCOMPARE(logFieldValue(line, "missing"), std::string());
    }

    void theUnitRunsTheInstalledBinaryAndComesBack()
    {
        ServicePaths paths;
        const std::string standard = systemdUnitText(paths);
        // With default paths, ExecStart names the installed binary, quoted, followed by run.
        QVERIFY(standard.find("ExecStart=\"/usr/local/lib/tessarine/tessarine\" run\n") != std::string::npos);
        QVERIFY(standard.find("Restart=always\n") != std::string::npos);
        QVERIFY(standard.find("WantedBy=multi-user.target\n") != std::string::npos);
        // Default paths add no Environment line.
        QVERIFY(standard.find("Environment=") == std::string::npos);

        // The state path has a space and a '%', to test quoting and escaping in the unit file.
        paths.stateDir = "/srv/state 100%";
        paths.controlPort = 28000;
        const std::string moved = systemdUnitText(paths);
        // systemd reads % as the start of a specifier, so the unit doubles it, and the space is
        // kept inside the quotes.
        QVERIFY(moved.find("Environment=\"TESSARINE_STATE_DIR=/srv/state 100%%\"\n") != std::string::npos);
        // A control port other than the default is also passed through the environment.
        QVERIFY(moved.find("Environment=\"TESSARINE_CONTROL_PORT=28000\"\n") != std::string::npos);
    }

    // Bounded and sandboxed, yet able to run nebula: its tun device and
    // routes, resolv.conf, its state and install folders.
    void theUnitIsBoundedAndSandboxed()
    {
        // Each of these lines must appear exactly as written, line feed included.
        const std::string unit = systemdUnitText(ServicePaths());
        for (const char* line : {"LimitNOFILE=1024\n",
                                 "MemoryMax=256M\n",
                                 "NoNewPrivileges=yes\n",
                                 "ProtectSystem=yes\n",
                                 "ReadWritePaths=-\"/usr/local/lib/tessarine\"\n",
                                 "ProtectHome=yes\n",
                                 "PrivateTmp=yes\n"}) {
            QVERIFY2(unit.find(line) != std::string::npos, line);
        }
        // Only the CapabilityBoundingSet line, up to its line feed, is searched for CAP_NET_ADMIN,
        // so a match elsewhere in the unit does not count.
        const std::size_t capabilities = unit.find("CapabilityBoundingSet=");
        QVERIFY(capabilities != std::string::npos);
        QVERIFY(unit.substr(capabilities, unit.find('\n', capabilities) - capabilities).find("CAP_NET_ADMIN") !=
                std::string::npos);
        // Nothing that would hide /etc or /var from the service.
        QVERIFY(unit.find("ProtectSystem=full") == std::string::npos);
        // In systemd, "full" also makes /etc read-only and "strict" the whole file system; "yes"
        // covers /usr and /boot, and ReadWritePaths reopens the install folder under /usr.
        QVERIFY(unit.find("ProtectSystem=strict") == std::string::npos);

        // systemd's own reading of the file, where its tools are at hand.
        const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
        // A missing tool is reported as a skip, not a failure; the text checks above have already
        // run.
        if (analyze.isEmpty()) {
            QSKIP("systemd-analyze is not installed");
        }
        QTemporaryDir dir;
        ServicePaths paths;
        // The install folder is moved into the temporary folder so ExecStart names a file that
        // exists; /bin/true is copied there so verify finds an executable.
        paths.installDir = dir.filePath(u"bin"_s).toStdString();
        QVERIFY(QDir().mkpath(dir.filePath(u"bin"_s)));
        QVERIFY(QFile::copy(u"/bin/true"_s, QString::fromStdString(paths.installedBinary().string())));
        const QString unitFile = dir.filePath(u"TessarineService.service"_s);
        QFile file(unitFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(systemdUnitText(paths).c_str());
        file.close();
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        // --man=no stops verify from looking up man pages.
        verify.start(analyze, {u"verify"_s, u"--man=no"_s, unitFile});
        QVERIFY(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        // Any output line that names this unit counts as a problem; messages about other units on
        // the host are ignored.
        QVERIFY2(!said.contains(u"TessarineService"_s), qPrintable(said));
    }

    // Root runs the replacement and installs it: what the check saw must be
    // what is used, whatever happens to the path in between.
    void aReplacementSwappedAfterTheCheckIsNeverUsed_data()
    {
        // The swap cell picks what afterCheck does to the path; status is the HTTP status
        // acceptReplacement must report.
        QTest::addColumn<QString>("swap");
        QTest::addColumn<int>("status");
        // Here the candidate is a link in a folder owned by uid 65534; afterCheck points it at the
        // impostor, and the row expects 403.
        QTest::newRow("link in the user's folder pointed elsewhere") << u"link"_s << 403;
        // Here the candidate lies in a folder only root can change; afterCheck renames the
        // impostor over it, and the row expects 200 with the impostor's bytes absent from what was
        // installed.
        QTest::newRow("file replaced in its closed folder") << u"file"_s << 200;
    }
    void aReplacementSwappedAfterTheCheckIsNeverUsed()
    {
        QFETCH(QString, swap);
        QFETCH(int, status);
        // The test relies on root-owned files and on chown, so without root it is skipped.
        if (::geteuid() != 0) {
            QSKIP("needs root: only root-owned paths count as trusted");
        }
        // The folder is made under /run; the chmod after it opens it to 0755, which a freshly made
        // temporary folder need not have.
        QTemporaryDir base(QStringLiteral("/run/tessarine-swap-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(base.path().toLocal8Bit().constData(), 0755);
        const QString trusted = base.filePath(QStringLiteral("tessarine"));
        QVERIFY(QFile::copy(QStringLiteral(TESSARINE_BINARY), trusted));
        ::chmod(trusted.toLocal8Bit().constData(), 0755);
        // The impostor answers "version" as well; the bytes it carries tell it apart.
        const QString impostor = base.filePath(QStringLiteral("impostor"));
        // The impostor starts as a copy of the same program, so only the appended mark tells the
        // two apart.
        QVERIFY(QFile::copy(QStringLiteral(TESSARINE_BINARY), impostor));
        {
            QFile marked(impostor);
            QVERIFY(marked.open(QIODevice::Append));
            // The mark sits at the end of the copy; the final check searches the installed file
            // for it.
            marked.write("IMPOSTOR-MARK");
        }
        ::chmod(impostor.toLocal8Bit().constData(), 0755);

        QString candidate = trusted;
        std::function<void()> afterCheck;
        if (swap == u"link") {
            const QString home = base.filePath(QStringLiteral("home"));
            QVERIFY(QDir().mkpath(home));
            // The chown must succeed, so that the folder really belongs to uid 65534 and not to
            // root.
            QCOMPARE(::chown(home.toLocal8Bit().constData(), 65534, 65534), 0);
            candidate = home + QStringLiteral("/l");
            QVERIFY(QFile::link(trusted, candidate));
            // Captured by value, so the lambda still has the paths when acceptReplacement calls
            // it.
            afterCheck = [candidate, impostor] {
                QFile::remove(candidate);
                QFile::link(impostor, candidate);
            };
        } else {
            // rename within one folder replaces trusted in one step, so the path never stops
            // existing.
            afterCheck = [trusted, impostor] {
                ::rename(impostor.toLocal8Bit().constData(), trusted.toLocal8Bit().constData());
            };
        }

        QTemporaryDir state;
        ServicePaths paths;
        paths.stateDir = state.filePath(QStringLiteral("state")).toStdString();
        paths.installDir = state.filePath(QStringLiteral("bin")).toStdString();
        ServiceLog log(state.filePath(QStringLiteral("log.txt")).toStdString());
        // afterCheck is passed in as a hook; the expectations depend on it running after the check
        // and before the install.
        const StartOutcome outcome = acceptReplacement(candidate.toStdString(), paths, 0, log, afterCheck);
        QVERIFY2(outcome.httpStatus == status, outcome.message.c_str());
        QFile installed(QString::fromStdString(paths.installedBinary().string()));
        // Any refusal must leave nothing installed.
        if (status != 200) {
            QVERIFY(!installed.exists());
            return;
        }
        // On success the installed file must not carry the mark, so what was installed is what the
        // check read.
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QVERIFY(!installed.readAll().contains("IMPOSTOR-MARK"));
    }

    void replacementsOnlyFromPathsNobodyElseCanChange_data()
    {
        // An empty reason means untrustedBinaryReason must return nothing; otherwise its text must
        // contain the reason.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root-owned, closed") << u"trusted"_s << u""_s;
        QTest::newRow("file writable by the group") << u"group-writable-file"_s << u"can be written by others"_s;
        QTest::newRow("folder writable by all") << u"open-folder"_s << u"can be written by others"_s;
        QTest::newRow("file of another user") << u"foreign-file"_s << u"is owned by user 65534"_s;
        QTest::newRow("link into an open folder") << u"link-to-open"_s << u"can be written by others"_s;
        // A link is accepted when it sits in a folder only root can change and leads to such a
        // file.
        QTest::newRow("link in a closed folder") << u"link-in-closed"_s << u""_s;
        // The target is fine, but the folder holding the link belongs to uid 65534, whose owner
        // could point the link elsewhere; the refusal names that owner.
        QTest::newRow("link in a folder of another user") << u"link-in-foreign"_s << u"is owned by user 65534"_s;
        QTest::newRow("not executable") << u"not-executable"_s << u"is not executable"_s;
        // No file is written; the reason carries the system's "No such file" text.
        QTest::newRow("missing") << u"missing"_s << u"No such file"_s;
        // A relative path is refused as such, whatever it would resolve to.
        QTest::newRow("relative") << u"relative"_s << u"not an absolute path"_s;
    }
    void replacementsOnlyFromPathsNobodyElseCanChange()
    {
        QFETCH(QString, layout);
        QFETCH(QString, reason);
        if (::geteuid() != 0) {
            QSKIP("needs root: only root-owned paths count as trusted");
        }
        // /run is root's own, unlike the temporary folder, which everyone may write.
        QTemporaryDir base(QStringLiteral("/run/tessarine-trust-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(base.path().toLocal8Bit().constData(), 0755);
        const std::string dir = base.path().toStdString();
        const std::string file = dir + "/tessarine";
        // Writes a small shell script, then sets its mode with chmod; the mode given to a new file
        // is cut by the umask, so chmod is needed to get it exactly.
        const auto write = [](const std::string& path, mode_t mode) {
            std::FILE* out = std::fopen(path.c_str(), "w");
            std::fputs("#!/bin/sh\necho 13\n", out);
            std::fclose(out);
            ::chmod(path.c_str(), mode);
        };
        std::string candidate = file;
        // Each layout changes one thing against the first: file mode, folder mode, owner, a link,
        // or no file at all.
        if (layout == u"trusted") {
            write(file, 0755);
        } else if (layout == u"group-writable-file") {
            write(file, 0775);
        } else if (layout == u"open-folder") {
            ::mkdir((dir + "/open").c_str(), 0777);
            ::chmod((dir + "/open").c_str(), 0777);
            candidate = dir + "/open/tessarine";
            write(candidate, 0755);
        } else if (layout == u"foreign-file") {
            write(file, 0755);
            QCOMPARE(::chown(file.c_str(), 65534, 65534), 0);
        } else if (layout == u"link-to-open") {
            ::mkdir((dir + "/open").c_str(), 0777);
            ::chmod((dir + "/open").c_str(), 0777);
            write(dir + "/open/real", 0755);
            QCOMPARE(::symlink((dir + "/open/real").c_str(), file.c_str()), 0);
        } else if (layout == u"link-in-closed") {
            ::mkdir((dir + "/real").c_str(), 0755);
            write(dir + "/real/tessarine", 0755);
            // The link target is relative, so it resolves from the link's own folder to
            // dir/real/tessarine.
            QCOMPARE(::symlink("real/tessarine", file.c_str()), 0);
        } else if (layout == u"link-in-foreign") {
            // A link that leads to a trusted file, in a folder its owner may change.
            write(file, 0755);
            ::mkdir((dir + "/home").c_str(), 0755);
            // The folder is 0755 but owned by uid 65534, so only its owner can change it; mode
            // alone does not settle the case.
            QCOMPARE(::chown((dir + "/home").c_str(), 65534, 65534), 0);
            candidate = dir + "/home/l";
            QCOMPARE(::symlink(file.c_str(), candidate.c_str()), 0);
        } else if (layout == u"not-executable") {
            write(file, 0644);
        } else if (layout == u"relative") {
            // Nothing is created for the relative row; the check must turn it down before it looks
            // at any file.
            candidate = "tessarine";
        }
        // The check is made for owner uid 0; an empty result means the path was accepted.
        const auto verdict = untrustedBinaryReason(candidate, 0);
        if (reason.isEmpty()) {
            QVERIFY2(!verdict, verdict ? verdict->c_str() : "");
        } else {
            QVERIFY(verdict);
            QVERIFY2(QString::fromStdString(*verdict).contains(reason), verdict->c_str());
        }
    }

    // The service runs the packaged program where it lies only while that is
    // root's in root's folders and no install from elsewhere left a copy;
    // the unit starts whichever it runs.
    void theServiceRunsThePackagedProgramOrTheCopy_data()
    {
        // packaged picks the packaged program: "trusted" is mode 0755, "group-writable" is 0775,
        // "missing" is no file. copy says whether an installed copy exists.
        QTest::addColumn<QString>("packaged");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("fromPackage");
        QTest::newRow("packaged, no copy") << u"trusted"_s << false << true;
        QTest::newRow("packaged and a copy") << u"trusted"_s << true << false;
        QTest::newRow("packaged program others can write") << u"group-writable"_s << false << false;
        QTest::newRow("no packaged program") << u"missing"_s << false << false;
    }
    void theServiceRunsThePackagedProgramOrTheCopy()
    {
        QFETCH(QString, packaged);
        QFETCH(bool, copy);
        QFETCH(bool, fromPackage);
        if (::geteuid() != 0) {
            QSKIP("needs root: only a root-owned packaged program runs where it lies");
        }
        QTemporaryDir base(QStringLiteral("/run/tessarine-package-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(base.path().toLocal8Bit().constData(), 0755);
        ServicePaths paths;
        // Both paths lie in the root-owned temporary folder, so only the file's mode and the copy
        // vary between rows.
        paths.packagedProgram = base.filePath(u"tessarine-linux-amd64"_s).toStdString();
        paths.installDir = base.filePath(u"local"_s).toStdString();
        if (packaged != u"missing") {
            QFile program(QString::fromStdString(paths.packagedProgram));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\n");
            program.close();
            ::chmod(paths.packagedProgram.c_str(), packaged == u"trusted" ? 0755 : 0775);
        }
        if (copy) {
            QVERIFY(QDir().mkpath(QString::fromStdString(paths.installDir)));
            // Opening for writing creates an empty file; the copy only has to exist.
            QFile copied(QString::fromStdString(paths.installedBinary()));
            QVERIFY(copied.open(QIODevice::WriteOnly));
        }

        // Only the 0755 packaged program with no copy runs from the package. A copy, a packaged
        // program others can write, or none at all all mean the installed binary.
        QCOMPARE(runsFromPackage(paths), fromPackage);
        const std::filesystem::path expected = fromPackage ? paths.packagedProgram : paths.installedBinary();
        // serviceProgram and the unit's ExecStart must name the same file.
        QCOMPARE(serviceProgram(paths).string(), expected.string());
        QVERIFY(systemdUnitText(paths).find("ExecStart=\"" + expected.string() + "\" run\n") != std::string::npos);
        // Only the "trusted" layout makes the packaged path count as the packaged program, and the
        // installed copy never does.
        QCOMPARE(isPackagedProgram(paths.packagedProgram, paths), packaged == u"trusted");
        QVERIFY(!isPackagedProgram(paths.installedBinary(), paths));
    }
};

// Runs the cases under a core application without a GUI; the moc include supplies the code
// Q_OBJECT needs.
QTEST_GUILESS_MAIN(TestServiceRules)
#include "tst_service_rules.moc"
