/*
 * Tests ServiceConnection::sendRequest directly against a ScriptableService. The checks cover how
 * each HTTP outcome becomes a JSON result or a ServiceRequestError with code REQUEST_FAILED or
 * NETWORK_ERROR, a time limit over the whole exchange, a body-size cap, method and header
 * handling, overlapping requests and a request that outlives its connection. The send() helper
 * turns each call into an Outcome, so data-table rows can compare code and message without their
 * own try blocks.
 */
#include "service_fixture.h"
#include "support/scriptable_service.h"

#include "services/service_connection.h"
#include "services/service_request_error.h"

#include <QCoroTask>
#include <QTest>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

namespace {

// Exactly one side is filled: reply on success, or code and message from the ServiceRequestError.
struct Outcome
{
    std::optional<Json> reply;
    QString code;
    QString message;
};

// Only ServiceRequestError is caught. Any other exception escapes and fails the test.
Outcome send(const ServiceConnection& connection,
             const QString& method,
             const QString& path,
             const std::optional<Json>& body = std::nullopt,
             const QString& secret = QStringLiteral("s3cret"))
{
    Outcome outcome;
    try {
        outcome.reply = awaitTask(connection.sendRequest(method, path, body, secret));
    } catch (const ServiceRequestError& error) {
        outcome.code = error.code();
        outcome.message = error.message();
    }
    return outcome;
}

// Every NETWORK_ERROR message starts with this text and is followed by some detail.
const QString networkPrefix = QStringLiteral("Failed to communicate with service: ");

} // namespace

class ServiceConnectionTest final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptableService>();
        QVERIFY(m_service->start());
    }
    void cleanup() { m_service.reset(); }

    void repliesBecomeResultsOrErrors_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        const QString none;
        // Only status 200 with a JSON object body is a result. Lists, plain text and empty bodies
        // are network errors even under 200.
        QTest::newRow("200 with object") << ScriptedReply::json(200, {{"message", "ok"}}) << none << none;
        QTest::newRow("200 with object without message") << ScriptedReply::json(200, Json::object()) << none << none;
        QTest::newRow("200 with list") << ScriptedReply::text(200, "[]", "application/json")
                                       << QStringLiteral("NETWORK_ERROR") << networkPrefix;
        QTest::newRow("200 with text") << ScriptedReply::text(200, "connected") << QStringLiteral("NETWORK_ERROR")
                                       << networkPrefix;
        QTest::newRow("200 with empty body")
            << ScriptedReply::text(200, QByteArray()) << QStringLiteral("NETWORK_ERROR") << networkPrefix;
        // A non-JSON body makes a network error whatever the status. A JSON object under an error
        // status is a REQUEST_FAILED carrying its "message".
        QTest::newRow("500 with text") << ScriptedReply::text(500, "internal") << QStringLiteral("NETWORK_ERROR")
                                       << networkPrefix;
        QTest::newRow("500 with object") << ScriptedReply::json(500, {{"message", "internal"}})
                                         << QStringLiteral("REQUEST_FAILED") << QStringLiteral("internal");
        QTest::newRow("401 with object") << ScriptedReply::json(401, {{"message", "UNAUTHORIZED"}})
                                         << QStringLiteral("REQUEST_FAILED") << QStringLiteral("UNAUTHORIZED");
        // A missing or null message falls back to "Unknown error".
        QTest::newRow("400 without message") << ScriptedReply::json(400, Json::object())
                                             << QStringLiteral("REQUEST_FAILED") << QStringLiteral("Unknown error");
        QTest::newRow("400 with null message") << ScriptedReply::json(400, {{"message", nullptr}})
                                               << QStringLiteral("REQUEST_FAILED") << QStringLiteral("Unknown error");
        // 201 is not treated as success, and a 302 is reported rather than followed.
        QTest::newRow("201 is not success") << ScriptedReply::json(201, {{"message", "created"}})
                                            << QStringLiteral("REQUEST_FAILED") << QStringLiteral("created");
        QTest::newRow("302 is not followed") << ScriptedReply::json(302, {{"message", "moved"}})
                                             << QStringLiteral("REQUEST_FAILED") << QStringLiteral("moved");
        // Qt reports these statuses as errors of its own (407 as a proxy's); the
        // service still answered, so its word is the message.
        for (const int status : {403, 404, 405, 407, 409, 410, 418, 501, 503}) {
            QTest::addRow("%d with object", status) << ScriptedReply::json(status, {{"message", "refused"}})
                                                    << QStringLiteral("REQUEST_FAILED") << QStringLiteral("refused");
        }
        QTest::newRow("407 with text") << ScriptedReply::text(407, "proxy") << QStringLiteral("NETWORK_ERROR")
                                       << networkPrefix;
        QTest::newRow("dropped connection")
            << ScriptedReply::drop() << QStringLiteral("NETWORK_ERROR") << networkPrefix;
    }

    void repliesBecomeResultsOrErrors()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, code);
        QFETCH(QString, message);

        m_service->setReply(QStringLiteral("/status"), reply);
        // The endpoint holds the base URL only, and the second argument is the time limit for the
        // request.
        const ServiceConnection connection({m_service->baseUrl()}, 2s);
        const Outcome outcome = send(connection, QStringLiteral("GET"), QStringLiteral("/status"));

        QCOMPARE(outcome.code, code);
        if (code.isEmpty()) {
            QVERIFY(outcome.reply.has_value());
            // On success the parsed body is returned unchanged.
            QVERIFY(*outcome.reply == Json::parse(reply.body().toStdString()));
        } else if (code == QLatin1String("NETWORK_ERROR")) {
            QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
            // The message must carry some detail beyond the bare prefix.
            QVERIFY(outcome.message.size() > message.size());
        } else {
            QCOMPARE(outcome.message, message);
        }
    }

    void theLimitCoversTheWholeExchange_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("no answer") << ScriptedReply::hang();
        QTest::newRow("answer too late") << ScriptedReply::json(200, {{"message", "late"}}).after(2s);
        // The headers and half of the body arrive, then nothing more, so the limit must also cover
        // reading the body.
        QTest::newRow("body stops half-way") << ScriptedReply::stall(200, R"({"message":)");
    }

    void theLimitCoversTheWholeExchange()
    {
        QFETCH(ScriptedReply, reply);
        m_service->setReply(QStringLiteral("/status"), reply);
        // 150 ms is shorter than each stall above, including the two-second late answer.
        const ServiceConnection connection({m_service->baseUrl()}, 150ms);

        const Outcome outcome = send(connection, QStringLiteral("GET"), QStringLiteral("/status"));

        QCOMPARE(outcome.code, QStringLiteral("NETWORK_ERROR"));
        QVERIFY2(outcome.message.startsWith(networkPrefix), qPrintable(outcome.message));
        QVERIFY2(outcome.message.contains(QLatin1String("timed out")), qPrintable(outcome.message));
    }

    void aReplyOverTheCapIsANetworkError_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("under the cap") << 1000 << true;
        QTest::newRow("over the cap") << 5000 << false;
        QTest::newRow("far over the cap") << 4 * 1024 * 1024 << false;
    }

    void aReplyOverTheCapIsANetworkError()
    {
        QFETCH(int, bodySize);
        QFETCH(bool, accepted);
        // Subtracting 20 keeps the whole JSON body close to bodySize. 1000 stays well under the
        // 4096 cap and 5000 goes well over it.
        const std::string filler(static_cast<size_t>(bodySize) - 20, 'x');
        m_service->setReply(QStringLiteral("/logs"), ScriptedReply::json(200, {{"data", filler}}));
        // The endpoint's second member is the reply-size cap in bytes.
        const ServiceConnection connection({m_service->baseUrl(), 4096}, 2s);

        const Outcome outcome = send(connection, QStringLiteral("GET"), QStringLiteral("/logs"));

        if (accepted) {
            QVERIFY(outcome.reply.has_value());
        } else {
            QCOMPARE(outcome.code, QStringLiteral("NETWORK_ERROR"));
            QVERIFY2(outcome.message.contains(QLatin1String("larger than 4096 bytes")), qPrintable(outcome.message));
        }
    }

    void aRefusedConnectionIsANetworkError()
    {
        const ServiceConnection connection({ScriptableService::refusingBaseUrl()}, 2s);
        const Outcome outcome = send(connection, QStringLiteral("GET"), QStringLiteral("/status"));
        QCOMPARE(outcome.code, QStringLiteral("NETWORK_ERROR"));
        // A refused connection is reported with "Exception: " after the prefix.
        QVERIFY2(outcome.message.startsWith(networkPrefix + QStringLiteral("Exception: ")),
                 qPrintable(outcome.message));
    }

    void anUnsupportedMethodSendsNothing()
    {
        const ServiceConnection connection({m_service->baseUrl()}, 2s);
        const Outcome outcome = send(connection, QStringLiteral("PUT"), QStringLiteral("/status"));
        QCOMPARE(outcome.code, QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(outcome.message, networkPrefix + QStringLiteral("Exception: Unsupported HTTP method: PUT"));
        // An unsupported method is rejected before any request goes out, so the server records
        // none.
        QVERIFY(m_service->requests().isEmpty());
    }

    void requestsCarryTheSecretAndPostsTheirType_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("wireMethod");
        QTest::addColumn<std::optional<Json>>("body");
        QTest::addColumn<QByteArray>("wireBody");
        QTest::addColumn<QString>("secret");

        const Json config{{"setting", "auto-connect"}, {"value", "true"}};
        const QByteArray configText = R"({"setting":"auto-connect","value":"true"})";
        QTest::newRow("GET") << QStringLiteral("GET") << QByteArray("GET") << std::optional<Json>() << QByteArray()
                             << QStringLiteral("abc");
        // Method names match without regard to case and go out in capitals.
        QTest::newRow("get") << QStringLiteral("get") << QByteArray("GET") << std::optional<Json>() << QByteArray()
                             << QStringLiteral("abc");
        QTest::newRow("POST with body") << QStringLiteral("POST") << QByteArray("POST") << std::optional<Json>(config)
                                        << configText << QStringLiteral("abc");
        QTest::newRow("post in lower case") << QStringLiteral("post") << QByteArray("POST")
                                            << std::optional<Json>(config) << configText << QStringLiteral("abc");
        // A POST without a body still goes out as a POST, with an empty body.
        QTest::newRow("POST without body") << QStringLiteral("Post") << QByteArray("POST") << std::optional<Json>()
                                           << QByteArray() << QStringLiteral("abc");
        // An empty secret still sends the header, with an empty value.
        QTest::newRow("empty secret before initialization")
            << QStringLiteral("GET") << QByteArray("GET") << std::optional<Json>() << QByteArray() << QString();
    }

    void requestsCarryTheSecretAndPostsTheirType()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, wireMethod);
        QFETCH(std::optional<Json>, body);
        QFETCH(QByteArray, wireBody);
        QFETCH(QString, secret);

        const QString path = QStringLiteral("/config?setting=auto-connect");
        m_service->setReply(path, ScriptedReply::json(200, {{"message", "auto-connect=true"}}));
        const ServiceConnection connection({m_service->baseUrl()}, 2s);

        const Outcome outcome = send(connection, method, path, body, secret);

        QVERIFY(outcome.reply.has_value());
        QCOMPARE(m_service->requests().size(), 1);
        const RecordedRequest& request = m_service->requests().first();
        QCOMPARE(request.method, wireMethod);
        QCOMPARE(request.target, path);
        QVERIFY(request.hasHeader("x-secret"));
        QCOMPARE(request.header("x-secret"), secret.toUtf8());
        if (wireMethod == "POST") {
            // Only POSTs declare a JSON content type, whether or not they carry a body. GETs send
            // no content-type header at all.
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        } else {
            QVERIFY(!request.hasHeader("content-type"));
        }
        // A POST body is sent as compact JSON, matching configText byte for byte.
        QCOMPARE(request.body, wireBody);
    }

    void overlappingRequestsAreIndependent()
    {
        m_service->setReply(QStringLiteral("/logs"), ScriptedReply::json(200, {{"data", "slow"}}).after(100ms));
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, {{"message", "fast"}}));
        const ServiceConnection connection({m_service->baseUrl()}, 2s);

        QStringList order;
        auto slow = [&]() -> QCoro::Task<void> {
            const Json reply = co_await connection.sendRequest(
                QStringLiteral("GET"), QStringLiteral("/logs"), std::nullopt, QString());
            order.append(QString::fromStdString(reply["data"].get<std::string>()));
        };
        auto fast = [&]() -> QCoro::Task<void> {
            const Json reply = co_await connection.sendRequest(
                QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, QString());
            order.append(QString::fromStdString(reply["message"].get<std::string>()));
        };
        auto first = slow();
        auto second = fast();
        // The fast request is awaited first although the slow one was created first. The final
        // order, fast then slow, shows the second request was not queued behind the first.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(order, (QStringList{QStringLiteral("fast"), QStringLiteral("slow")}));
    }

    void aRequestOutlivesItsConnection()
    {
        m_service->setReply(QStringLiteral("/status"), ScriptedReply::json(200, {{"message", "ok"}}).after(50ms));
        auto connection = std::make_unique<ServiceConnection>(ServiceEndpoint{m_service->baseUrl()}, 2s);
        auto pending = connection->sendRequest(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, {});
        // The connection is destroyed while the 50 ms reply is still pending. The task must still
        // finish with the server's answer.
        connection.reset();
        const Json reply = awaitTask(std::move(pending));
        QVERIFY(reply["message"] == "ok");
    }

private:
    std::unique_ptr<ScriptableService> m_service;
};

// These declarations let QFETCH carry ScriptedReply and an optional Json through the data tables.
Q_DECLARE_METATYPE(halvex::test::ScriptedReply)
Q_DECLARE_METATYPE(std::optional<halvex::Json>)

QTEST_GUILESS_MAIN(ServiceConnectionTest)
#include "tst_service_connection.moc"
