// The control interface as the app meets it: the app's own request routine
// against the service's real control API, with real nebula behind it on the
// loopback; and raw requests of the kinds a browser or a hostile caller sends.
#include "base/version.h"
#include "loopback_overlay.h"
#include "service_under_test.h"
#include "support/await_task.h"

#include "services/service_connection.h"
#include "services/service_event_stream.h"
#include "services/service_request_error.h"
#include "services/tunnel_table.h"

#include <QTest>

#include <httplib.h>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

// Rows written as raw literals.
static QString text(const char* utf8)
{
    // Takes the literal's bytes as UTF-8 as they stand, so raw-string JSON rows can go straight
    // into QString columns.
    return QString::fromUtf8(utf8);
}

namespace {

// Every ServiceUnderTest in this file is built with this secret, and call sends it unless a caller
// passes another; the diagnostics test checks that this text never appears in a reply.
const std::string secret = "pairing-secret-0123";

// Sends one request through the app's own ServiceConnection and blocks in awaitTask until the
// reply comes back as JSON; the tests expect a refused request to reach them as a thrown
// ServiceRequestError.
Json call(const ServiceConnection& connection,
          const QString& method,
          const QString& path,
          const std::optional<Json>& body = std::nullopt,
          const QString& withSecret = QString::fromStdString(secret))
{
    return awaitTask(connection.sendRequest(method, path, body, withSecret));
}

// Gives an empty string when the reply has no "message" member, so a comparison against a status
// word fails instead of stopping the test.
QString messageOf(const Json& reply)
{
    return QString::fromStdString(reply.value("message", std::string()));
}

// Only the base URL is filled in, pointing at the loopback port of the service under test; every
// other endpoint field keeps its default.
ServiceEndpoint endpointFor(std::uint16_t port)
{
    ServiceEndpoint endpoint;
    endpoint.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    return endpoint;
}

// Polls "/status" until it gives `word`.
bool waitForStatus(const ServiceConnection& connection, const QString& word, int limitMs = 20000)
{
    // The budget counts 100 ms sleeps, not clock time: each round also spends one request, so the
    // 20000 ms default means at most 200 polls and a real wait somewhat longer than the limit.
    for (int waited = 0; waited < limitMs; waited += 100) {
        if (messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/status"))) == word) {
            return true;
        }
        // qWait turns the event loop while it sleeps, which plain sleeping would not.
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestControlApi final : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one raw request with the status and message fragment its refusal must carry;
    // every column but the one under test is left valid, so only one check can trip per row.
    void refusalsAreJsonAndSayWhy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("secretSent");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString good = QString::fromStdString(secret);
        QTest::newRow("web page") << u"localhost"_s << u"http://example.test"_s << good << u"GET"_s << u"/status"_s << 0
                                  << 403 << u"web pages"_s;
        QTest::newRow("foreign host") << u"attacker.test"_s << u""_s << good << u"GET"_s << u"/status"_s << 0 << 403
                                      << u"Host"_s;
        QTest::newRow("wrong secret") << u"localhost"_s << u""_s << u"guess"_s << u"GET"_s << u"/status"_s << 0 << 401
                                      << u"Unauthorized"_s;
        QTest::newRow("wrong secret, start")
            << u"localhost"_s << u""_s << u"guess"_s << u"POST"_s << u"/start"_s << 10 << 401 << u"Unauthorized"_s;
        // One byte over the limit: 4 * 1024 * 1024 = 4194304, so this row sends 4194305 bytes of
        // 'x'.
        QTest::newRow("body over 4 MiB") << u"localhost"_s << u""_s << good << u"POST"_s << u"/start"_s
                                         << 4 * 1024 * 1024 + 1 << 413 << u"4 MiB"_s;
        QTest::newRow("unknown path") << u"localhost"_s << u""_s << good << u"GET"_s << u"/nothing"_s << 0 << 404
                                      << u"Not found"_s;
        // The body is three 'x' characters, which is not JSON, even though it is sent labelled
        // application/json.
        QTest::newRow("body not json") << u"localhost"_s << u""_s << good << u"POST"_s << u"/config"_s << 3 << 400
                                       << u"not JSON"_s;
        QTest::newRow("unknown setting") << u"localhost"_s << u""_s << good << u"GET"_s << u"/config?setting=x"_s << 0
                                         << 400 << u"Unknown setting"_s;
        QTest::newRow("wrong secret, events") << u"localhost"_s << u""_s << u"guess"_s << u"GET"_s
                                              << u"/events?wait=1000"_s << 0 << 401 << u"Unauthorized"_s;
        QTest::newRow("events from a web page") << u"localhost"_s << u"http://example.test"_s << good << u"GET"_s
                                                << u"/events?wait=1000"_s << 0 << 403 << u"web pages"_s;
        // Words where numbers belong, in "wait" and in "after", must be refused with a message
        // that names the parameter in quotes.
        QTest::newRow("events, wait in words")
            << u"localhost"_s << u""_s << good << u"GET"_s << u"/events?wait=long"_s << 0 << 400 << u"\"wait\""_s;
        QTest::newRow("log lines after a word")
            << u"localhost"_s << u""_s << good << u"GET"_s << u"/logs?after=last&log=x"_s << 0 << 400 << u"\"after\""_s;
    }

    // The app's event requests against the service: the first is answered
    // with the whole log, a line written while one is held comes back at
    // once, and asking again from the last line given loses none.
    void eventRequestsCarryEveryNewLine()
    {
        ServiceUnderTest service(secret);
        const auto connection = std::make_shared<ServiceConnection>(endpointFor(service.port()));
        ServiceEventStream stream(connection, ServiceTimings{}, {});
        QStringList words;
        QByteArray lines;
        QObject::connect(&stream, &ServiceEventStream::statusReported, &stream, [&](const QString& word) {
            words.append(word);
            // Hands each reported word back to the stream as its known status, so that later
            // requests carry the word it last heard.
            stream.setKnownStatus(word);
        });
        QObject::connect(&stream, &ServiceEventStream::logUpdated, &stream, [&](const ServiceLogUpdate& update) {
            lines += update.text;
        });
        // Written before the stream starts, so this line is only seen if the first answer brings
        // the whole log.
        service.log().appendRaw("before the app came");
        stream.start(QString::fromStdString(secret));
        QTRY_VERIFY(stream.isLive());
        // One held request means the first answer is in and the stream is waiting; the next line
        // is written only after that, so it has to come through the held path.
        QTRY_COMPARE(service.api().heldEventRequests(), std::size_t(1));
        QVERIFY(lines.startsWith("before the app came\n"));

        service.log().appendRaw("handshake received");
        QTRY_VERIFY(lines.endsWith("handshake received\n"));

        // 500 lines from another thread while requests keep cycling, so some land between one
        // answer and the next request.
        std::thread writer([&service] {
            for (int i = 0; i < 500; ++i) {
                service.log().appendRaw("line " + std::to_string(i));
            }
        });
        QTRY_VERIFY(lines.endsWith("line 499\n"));
        writer.join();
        // Byte equality with the service's own log text shows every line came exactly once, in
        // order, with its newline.
        QCOMPARE(lines, QByteArray::fromStdString(service.log().text()));
        // Nothing has been started, so the first word reported must be the idle one.
        QCOMPARE(words.first(), u"disconnected"_s);
        stream.stop();
    }
    void refusalsAreJsonAndSayWhy()
    {
        QFETCH(QString, host);
        QFETCH(QString, origin);
        QFETCH(QString, secretSent);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, bodyBytes);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServiceUnderTest service(secret);
        httplib::Client client("127.0.0.1", service.port());
        // Raw httplib is used here instead of ServiceConnection, so Host and Origin can be set to
        // anything and the secret goes in the "x-secret" header as the row gives it.
        httplib::Headers headers{{"Host", host.toStdString()}, {"x-secret", secretSent.toStdString()}};
        if (!origin.isEmpty()) {
            headers.emplace("Origin", origin.toStdString());
        }
        // GET rows send no body; POST rows send bodyBytes 'x' characters, for example 10 for the
        // wrong-secret start row.
        const auto result = method == u"GET" ? client.Get(path.toStdString(), headers)
                                             : client.Post(path.toStdString(),
                                                           headers,
                                                           std::string(static_cast<std::size_t>(bodyBytes), 'x'),
                                                           "application/json");
        QVERIFY(result);
        QCOMPARE(result->status, status);
        // Json::parse throws on a body that is not JSON, which fails the row: every refusal must
        // be a JSON object with a message.
        const Json body = Json::parse(result->body);
        QVERIFY(body.is_object());
        // Only a fragment of the message is compared, and the raw body is printed when the check
        // fails.
        QVERIFY2(messageOf(body).contains(message), result->body.c_str());
    }

    void theAppsRequestRoutineDrivesTheService()
    {
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/status"))), u"disconnected"_s);
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/version"))), u"14"_s);
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/config?setting=auto-connect"))),
                 u"auto-connect=false"_s);
        // The value is the text "true", not a JSON boolean; badSettingValuesChangeNothing shows
        // that a boolean is refused.
        call(connection,
             QStringLiteral("POST"),
             QStringLiteral("/config"),
             Json{{"setting", "auto-connect"}, {"value", "true"}});
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/config?setting=auto-connect"))),
                 u"auto-connect=true"_s);
        // Checked on the store itself, so the write has to reach stored state and not just the
        // reply.
        QVERIFY(service.store().autoConnect());
        // The "data" member holds the table as text; readTunnelTable parses it, and with no tunnel
        // running it must have no entries.
        QCOMPARE(readTunnelTable(QString::fromStdString(
                                     call(connection, QStringLiteral("GET"), QStringLiteral("/tunnels"))["data"]))
                     .size(),
                 0);
        // A stop with nothing running is fine.
        QCOMPARE(messageOf(call(connection, QStringLiteral("POST"), QStringLiteral("/stop"))), u"VPN stopped"_s);
    }

    void aWrongSecretReadsAsARejectedPairing()
    {
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));
        try {
            // The secret passed here replaces the pairing secret the service was built with.
            call(connection, QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, QStringLiteral("other"));
            QFAIL("a wrong secret was accepted");
        } catch (const ServiceRequestError& error) {
            QVERIFY(error.isRequestFailed());
            QVERIFY(error.message().toLower().contains(QLatin1String("unauthorized")));
        }
    }

    // Every body either is not an object or carries a value that is not the text "true" or
    // "false".
    void badSettingValuesChangeNothing_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("boolean, not text") << text(R"({"setting":"auto-connect","value":true})");
        QTest::newRow("other word") << text(R"({"setting":"auto-connect","value":"yes"})");
        QTest::newRow("no setting") << text(R"({"value":"true"})");
        QTest::newRow("list") << text(R"([1])");
    }
    void badSettingValuesChangeNothing()
    {
        QFETCH(QString, body);
        ServiceUnderTest service(secret);
        // Set to true first, because a fresh service reads auto-connect=false; the flag staying
        // true then shows that a refused write changed nothing.
        service.store().setAutoConnect(true);
        ServiceConnection connection(endpointFor(service.port()));
        QVERIFY_THROWS_EXCEPTION(
            ServiceRequestError,
            call(connection, QStringLiteral("POST"), QStringLiteral("/config"), Json::parse(body.toStdString())));
        QVERIFY(service.store().autoConnect());
    }

    void startConnectsShowsTunnelsAndLogsThenStops()
    {
        LoopbackOverlay overlay;
        // The overlay reports a problem when the host cannot run it, and the test is skipped
        // instead of failed.
        if (!overlay.problem().isEmpty()) {
            QSKIP(qPrintable(overlay.problem()));
        }
        QVERIFY(overlay.startLighthouse());
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));

        const Json started = call(connection,
                                  QStringLiteral("POST"),
                                  QStringLiteral("/start"),
                                  Json{{"config", overlay.clientDocumentText()}});
        QCOMPARE(messageOf(started), u"VPN started"_s);
        // The reply to start is checked on its own; the tunnel reaching "connected" is then
        // awaited by polling.
        QVERIFY(waitForStatus(connection, QStringLiteral("connected")));

        const auto tunnels = readTunnelTable(
            QString::fromStdString(call(connection, QStringLiteral("GET"), QStringLiteral("/tunnels"))["data"]));
        QVERIFY(tunnels.contains(QLatin1String(LoopbackOverlay::lighthouseIp)));
        const TunnelEntry lighthouse = tunnels.value(QLatin1String(LoopbackOverlay::lighthouseIp));
        QVERIFY(lighthouse.direct);
        QVERIFY(lighthouse.currentRemote.startsWith(QLatin1String("127.0.0.1:")));

        const QString log =
            QString::fromStdString(call(connection, QStringLiteral("GET"), QStringLiteral("/logs"))["data"]);
        QVERIFY(log.contains(QLatin1String("Handshake message received")));
        // The service's console logins stay out of the user's log.
        QVERIFY(!log.contains(QLatin1String("ssh user logged in")));
        // Every non-empty log line must begin with time="; any line in another format fails and is
        // printed.
        for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
            QVERIFY2(line.startsWith(QLatin1String("time=\"")), qPrintable(line));
        }

        // The document nebula ran is root-only, and was the one kept for auto-connect.
        QCOMPARE(std::filesystem::status(service.paths().nebulaConfigFile()).permissions() &
                     std::filesystem::perms::all,
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The stored document must be the exact text that was sent, since that is what
        // auto-connect will run again.
        QCOMPARE(service.store().lastDocument().value_or(""), overlay.clientDocumentText());

        call(connection, QStringLiteral("POST"), QStringLiteral("/stop"));
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/status"))), u"disconnected"_s);
    }

    // Refused before any work that recurses, and before the running tunnel
    // is stopped to make way for the new one.
    void aDocumentNestedTooDeepLeavesTheTunnelUp()
    {
        LoopbackOverlay overlay;
        if (!overlay.problem().isEmpty()) {
            QSKIP(qPrintable(overlay.problem()));
        }
        QVERIFY(overlay.startLighthouse());
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));
        call(connection,
             QStringLiteral("POST"),
             QStringLiteral("/start"),
             Json{{"config", overlay.clientDocumentText()}});
        QVERIFY(waitForStatus(connection, QStringLiteral("connected")));
        const pid_t nebula = service.tunnel().nebulaProcessId();

        // pop_back drops the document's final '}', and the next line adds a "deep" member and
        // closes the object again; this relies on the text ending in that brace.
        std::string deep = overlay.clientDocumentText();
        deep.pop_back();
        // 100000 '[' followed by 100000 ']' is still well-formed JSON, only far deeper than the 64
        // levels named in the refusal.
        deep += ",\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
        try {
            call(connection, QStringLiteral("POST"), QStringLiteral("/start"), Json{{"config", deep}});
            QFAIL("the document was accepted");
        } catch (const ServiceRequestError& error) {
            QVERIFY(error.isRequestFailed());
            QVERIFY2(error.message().contains(u"nested deeper than 64 levels"_s), qPrintable(error.message()));
        }
        // Same status, same nebula process id and same stored document together show that the
        // refusal came before the running tunnel was touched.
        QCOMPARE(messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/status"))), u"connected"_s);
        QCOMPARE(service.tunnel().nebulaProcessId(), nebula);
        QCOMPARE(service.store().lastDocument().value_or(""), overlay.clientDocumentText());
    }

    void statusTellsContactAndDiagnosticsHideTheSecrets()
    {
        LoopbackOverlay overlay;
        if (!overlay.problem().isEmpty()) {
            QSKIP(qPrintable(overlay.problem()));
        }
        QVERIFY(overlay.startLighthouse());
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));

        // Nothing runs: the member is left out, as an older service does.
        QVERIFY(!call(connection, QStringLiteral("GET"), QStringLiteral("/status")).contains("lighthouseContact"));

        const Json document = overlay.clientDocument();
        // The key is kept as text so the diagnostics can be searched for it below.
        const std::string privateKey = document["pki"]["key"].get<std::string>();
        call(connection, QStringLiteral("POST"), QStringLiteral("/start"), Json{{"config", document.dump()}});
        QVERIFY(waitForStatus(connection, QStringLiteral("connected")));
        // Lighthouse contact can come after "connected", so it is polled for up to 10 s; the false
        // default covers replies that leave the member out.
        QTRY_VERIFY_WITH_TIMEOUT(
            call(connection, QStringLiteral("GET"), QStringLiteral("/status")).value("lighthouseContact", false),
            10000);
        // Event answers carry it too, so the app hears of it while its status poll rests.
        QVERIFY(call(connection, QStringLiteral("GET"), QStringLiteral("/events?wait=0"))
                    .value("lighthouseContact", false));

        // The diagnostics are returned as a JSON string inside "data", so they are parsed a second
        // time.
        const std::string data = call(connection, QStringLiteral("GET"), QStringLiteral("/diagnostics"))["data"];
        const Json view = Json::parse(data);
        QCOMPARE(view.value("serviceVersion", 0), tessarine::serviceVersion);
        // The private key is replaced by "(hidden)" while the certificate passes through
        // unchanged.
        QVERIFY(view["document"]["pki"]["key"] == "(hidden)");
        QVERIFY(view["document"]["pki"]["cert"] == document["pki"]["cert"]);
        QVERIFY(view.contains("routes"));
        // These searches run on the raw text, so a copy of the key, a PEM key marker or the
        // pairing secret anywhere in the reply fails the test.
        QVERIFY(data.find(privateKey) == std::string::npos);
        QVERIFY(data.find("PRIVATE KEY") == std::string::npos);
        QVERIFY(data.find(secret) == std::string::npos);

        call(connection, QStringLiteral("POST"), QStringLiteral("/stop"));
        QVERIFY(!call(connection, QStringLiteral("GET"), QStringLiteral("/status")).contains("lighthouseContact"));
        // After stop, both the status reply and an event answer leave the member out again.
        QVERIFY(
            !call(connection, QStringLiteral("GET"), QStringLiteral("/events?wait=0")).contains("lighthouseContact"));
    }

    void nebulasOwnReasonComesBackFromStart_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        // Each change is merge-patched into a working client document, so only the named member
        // differs from a document that would start.
        QTest::newRow("broken certificate")
            << text(
                   R"({"pki":{"cert":"-----BEGIN NEBULA CERTIFICATE-----\nAAAA\n-----END NEBULA CERTIFICATE-----\n"}})")
            << u"Failed to load certificate"_s;
        QTest::newRow("certificate as a path")
            << text(R"({"pki":{"cert":"/etc/passwd"}})") << u"must be given inline"_s;
        QTest::newRow("own console") << text(R"({"sshd":{"enabled":true,"listen":"0.0.0.0:2222"}})") << u"sshd"_s;
    }
    void nebulasOwnReasonComesBackFromStart()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        LoopbackOverlay overlay;
        if (!overlay.problem().isEmpty()) {
            QSKIP(qPrintable(overlay.problem()));
        }
        QVERIFY(overlay.startLighthouse());
        ServiceUnderTest service(secret);
        ServiceConnection connection(endpointFor(service.port()));
        Json document = overlay.clientDocument();
        // merge_patch replaces or adds only the members named in the change and keeps the rest of
        // the overlay's document.
        document.merge_patch(Json::parse(change.toStdString()));
        try {
            call(connection, QStringLiteral("POST"), QStringLiteral("/start"), Json{{"config", document.dump()}});
            QFAIL("the document was accepted");
        } catch (const ServiceRequestError& error) {
            QVERIFY(error.isRequestFailed());
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
        const QString status = messageOf(call(connection, QStringLiteral("GET"), QStringLiteral("/status")));
        // Either word is accepted, since the refusal may leave the tunnel marked failed or simply
        // idle.
        QVERIFY2(status == u"failed" || status == u"disconnected", qPrintable(status));
        // A refused document is not what auto-connect brings back.
        QVERIFY(!service.store().lastDocument());
    }
};

QTEST_GUILESS_MAIN(TestControlApi)
#include "tst_control_api.moc"
