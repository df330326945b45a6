// The control interface under abuse by a local user without the secret:
// oversized and endless requests, slow and idle connections by the
// thousand. Each must end in a clear refusal or a closed connection while
// the app's own requests keep being answered, and stopping the service
// must not wait on any of them.
#include "raw_connection.h"
#include "service_under_test.h"
#include "support/await_task.h"

#include "services/service_connection.h"

#include <QTest>

#include <atomic>
#include <sys/resource.h>
#include <thread>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

namespace {

const std::string secret = "pairing-secret-0123";

// Adds Host and the right x-secret header after the request line. `extra` continues the header
// block, so the caller decides whether, and how, the block ends with a blank line.
QByteArray headersFor(const char* requestLine, const char* extra = "")
{
    return QByteArray(requestLine) + "\r\nHost: 127.0.0.1\r\nx-secret: " + QByteArray::fromStdString(secret) + "\r\n" +
           extra;
}

// Endless filler, `pieceBytes` at a time, up to `total`.
std::function<QByteArray()> filler(qint64 total, char byte = 'a', qint64 pieceBytes = 64 * 1024)
{
    // The counter is shared, so every copy of the returned std::function advances the same total.
    // For example, 1 MiB in 64 KiB pieces gives 16 pieces and then an empty one, which ends the
    // sending loop in exchange.
    auto sent = std::make_shared<qint64>(0);
    return [sent, total, byte, pieceBytes] {
        const qint64 size = std::min(pieceBytes, total - *sent);
        *sent += size;
        return size > 0 ? QByteArray(size, byte) : QByteArray();
    };
}

// A chunked body of `total` bytes, then its last chunk.
std::function<QByteArray()> chunkedBody(qint64 total)
{
    // Frames each piece as a hex length line, the data, then CRLF, and ends with the zero-length
    // chunk. For 6 MiB this gives 96 chunks of 10000 (hex), the terminator, and then only empty
    // pieces.
    auto sent = std::make_shared<qint64>(0);
    auto finished = std::make_shared<bool>(false);
    return [sent, finished, total]() -> QByteArray {
        const qint64 size = std::min<qint64>(64 * 1024, total - *sent);
        if (size <= 0) {
            if (*finished) {
                return {};
            }
            *finished = true;
            return "0\r\n\r\n";
        }
        *sent += size;
        return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, ' ') + "\r\n";
    };
}

ServiceEndpoint endpointFor(std::uint16_t port)
{
    ServiceEndpoint endpoint;
    endpoint.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    return endpoint;
}

// Asks /status the way the app does, with the secret, and returns the reply's message. Getting
// "disconnected" shows that an authorized request was answered.
QString statusWord(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    ServiceConnection connection(endpointFor(port), limit);
    const Json reply = awaitTask(connection.sendRequest(
        QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, QString::fromStdString(secret)));
    return QString::fromStdString(reply.value("message", std::string()));
}

// Slow clients are cut off after a second instead of five.
tessarine::HttpServer::Limits quickLimits()
{
    // Only requestTime changes; every other limit keeps the service's default.
    tessarine::HttpServer::Limits limits = tessarine::ControlApi::defaultLimits();
    limits.requestTime = std::chrono::milliseconds(1000);
    return limits;
}

} // namespace

class TestControlAbuse final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A thousand connections of our own need as many descriptors.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        // Raises the soft descriptor limit to the hard one. The server shares this process, so its
        // sockets and the test's 1000 clients count against the same limit.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    void requestsBeyondTheLimitsAreRefusedEarly_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fillerBytes");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Each row gives what is sent first, how much filler follows (framed as chunks when
        // `chunked` is set), the expected status and a word from the JSON message. The filler far
        // exceeds each limit, so the server has to answer before reading it all.
        QTest::newRow("endless request line")
            << QByteArray("GET /") << qint64(1024 * 1024) << false << 414 << u"request line"_s;
        // A complete request line with a 6000-byte target, refused on its length alone.
        QTest::newRow("long target") << headersFor(("GET /" + std::string(6000, 'a') + " HTTP/1.1").c_str(), "\r\n")
                                     << qint64(0) << false << 414 << u"request line"_s;
        QTest::newRow("endless header") << headersFor("GET /status HTTP/1.1", "X-Pad: ") << qint64(1024 * 1024) << false
                                        << 431 << u"headers"_s;
        QTest::newRow("header block too large")
            << headersFor("GET /status HTTP/1.1", ("X-Pad: " + std::string(20000, 'b') + "\r\n\r\n").c_str())
            << qint64(0) << false << 431 << u"headers"_s;
        std::string many;
        // 100 headers, which is past the 64 that the message names.
        for (int i = 0; i < 100; ++i) {
            many += "X-H" + std::to_string(i) + ": v\r\n";
        }
        QTest::newRow("too many headers") << headersFor("GET /status HTTP/1.1", (many + "\r\n").c_str()) << qint64(0)
                                          << false << 431 << u"more than 64 headers"_s;
        QTest::newRow("chunked body over 4 MiB")
            << headersFor("POST /start HTTP/1.1",
                          "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
            << qint64(6 * 1024 * 1024) << true << 413 << u"4 MiB"_s;
        // 6291456 bytes is 6 MiB, only declared. No body follows, so the refusal must come from
        // the header itself.
        QTest::newRow("declared body over 4 MiB")
            << headersFor("POST /start HTTP/1.1", "Content-Type: application/json\r\nContent-Length: 6291456\r\n\r\n")
            << qint64(0) << false << 413 << u"4 MiB"_s;
        // Refused on its headers: the body it announces is never waited for.
        QTest::newRow("wrong secret, body never sent")
            << QByteArray(
                   "POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nx-secret: guess\r\nContent-Length: 100000\r\n\r\n")
            << qint64(0) << false << 401 << u"Unauthorized"_s;
        // A line that isn't a request line at all.
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << qint64(0) << false << 400 << u"HTTP"_s;
    }
    void requestsBeyondTheLimitsAreRefusedEarly()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fillerBytes);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        QFETCH(QString, message);
        // A new service for each row, so one row's leftovers can't affect the next.
        ServiceUnderTest service(secret);
        RawConnection connection(service.port());
        QVERIFY(connection.connected());
        // exchange stops sending at the first reply bytes, then half-closes and reads to the end.
        // A server that waited for the whole body would only answer after the filler was sent or
        // the 15 s deadline passed.
        const QByteArray reply = connection.exchange(head, chunked ? chunkedBody(fillerBytes) : filler(fillerBytes));
        QVERIFY2(httpStatusOf(reply) == status, reply.left(500).constData());
        // Parsing with exceptions off yields a discarded value on bad input, which then fails
        // is_object.
        const Json body = Json::parse(httpBodyOf(reply).toStdString(), nullptr, false);
        QVERIFY2(body.is_object(), reply.left(500).constData());
        QVERIFY2(QString::fromStdString(body.value("message", std::string())).contains(message),
                 reply.left(500).constData());
        // Nothing of the refused request stays behind.
        QTRY_COMPARE(service.api().openConnections(), std::size_t(0));
        // A fresh authorized request is still answered after the refusal.
        QCOMPARE(statusWord(service.port()), u"disconnected"_s);
    }

    void slowClientsAreCutOffWhileTheAppIsServed()
    {
        // quickLimits cuts slow clients off after one second.
        ServiceUnderTest service(secret, ServiceUnderTest::fastTimings(), quickLimits());
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<RawConnection>(service.port()));
            QVERIFY(slow.back()->connected());
        }
        // One byte each, every 100 ms: a header that never ends.
        std::atomic_bool trickling = true;
        // Sends the next byte of the request on each pass, and then 'z' forever once "X-Slow: " is
        // out. The header value never ends, so only the per-request time limit can close these
        // connections.
        std::thread trickler([&slow, &trickling] {
            const QByteArray request = headersFor("GET /status HTTP/1.1", "X-Slow: ");
            for (qsizetype at = 0; trickling; ++at) {
                for (const auto& connection : slow) {
                    connection->sendSome(QByteArray(1, at < request.size() ? request.at(at) : 'z'));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        for (int i = 0; i < 5; ++i) {
            // Five app requests, each allowed 5 s, must be answered while the eight slow
            // connections stay open.
            QCOMPARE(statusWord(service.port(), std::chrono::seconds(5)), u"disconnected"_s);
        }
        // Every slow one is closed once its time for a whole request is up.
        for (const auto& connection : slow) {
            // Allows up to 10 s each, well above the one-second limit.
            QVERIFY(connection->closedByServer(10000));
        }
        trickling = false;
        trickler.join();
    }

    void aFloodOfIdleConnectionsLeavesRoomForTheApp()
    {
        ServiceUnderTest service(secret);
        std::vector<std::unique_ptr<RawConnection>> idle;
        // These connect but never send anything. The server's connection cap still has to leave
        // room for the request below.
        for (int i = 0; i < 1000; ++i) {
            idle.push_back(std::make_unique<RawConnection>(service.port()));
            QVERIFY(idle.back()->connected());
        }
        QCOMPARE(statusWord(service.port()), u"disconnected"_s);
        // However many are still open, the count stays within the default cap.
        QVERIFY(service.api().openConnections() <= tessarine::ControlApi::defaultLimits().maxConnections);
        // The idle ones pushed out the idle ones: the newest stay.
        QVERIFY(idle.front()->closedByServer(5000));
    }

    void stoppingClosesEveryConnectionAtOnce()
    {
        ServiceUnderTest service(secret);
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 10; ++i) {
            open.push_back(std::make_unique<RawConnection>(service.port()));
            // Even-numbered connections send half a request line and odd ones send nothing;
            // sendSome of an empty array returns true at once.
            QVERIFY(open.back()->sendSome(i % 2 == 0 ? QByteArray("GET /sta") : QByteArray()));
        }
        // Waits until the server holds all ten, so stop has live connections to close.
        QTRY_COMPARE(service.api().openConnections(), std::size_t(10));
        service.stop();
        for (const auto& connection : open) {
            // One second each: stop has to close these itself instead of waiting for their
            // requests to finish or time out.
            QVERIFY(connection->closedByServer(1000));
        }
    }
};

// The server on its own: a handler may answer later, from any thread, without
// holding one meanwhile; a request nobody answers is not left hanging.
class TestLateReplies final : public QObject
{
    Q_OBJECT

private:
    // An HttpServer with default limits on a free loopback port, serving on its own thread.
    // Destruction stops the server first and then joins the thread.
    struct Server
    {
        explicit Server(tessarine::HttpServer::Handlers handlers)
            : server(tessarine::HttpServer::Limits{}, std::move(handlers))
        {
            port = server.bind("127.0.0.1", 0);
            thread = std::thread([this] { server.serve(); });
        }
        ~Server()
        {
            server.stop();
            thread.join();
        }
        tessarine::HttpServer server;
        std::uint16_t port = 0;
        std::thread thread;
    };

    // The first handler gives no reply for any request, and the second passes the Responder to
    // onRequest. The third turns a status and a message into a JSON reply.
    static tessarine::HttpServer::Handlers handlers(std::function<void(tessarine::Responder)> onRequest)
    {
        return {[](const tessarine::HttpRequest&) { return std::optional<tessarine::HttpReply>(); },
                [onRequest](tessarine::HttpRequest, tessarine::Responder responder) { onRequest(responder); },
                [](int status, const std::string& message) {
                    return tessarine::HttpReply{status, Json{{"message", message}}.dump()};
                }};
    }

private slots:
    void aReplyMayComeLaterFromAnotherThread()
    {
        std::mutex mutex;
        std::vector<tessarine::Responder> waiting;
        // Each Responder is copied and kept, leaving its request unanswered for now.
        Server server(handlers([&](tessarine::Responder responder) {
            const std::lock_guard lock(mutex);
            waiting.push_back(responder);
        }));
        // More waiting requests than any worker pool would have threads.
        std::vector<std::unique_ptr<RawConnection>> clients;
        // Twenty requests are held open at the same time.
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawConnection>(server.port));
            QVERIFY(clients.back()->sendSome("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        }
        // Waits until the handler has run for all 20 requests.
        QTRY_COMPARE(([&] {
                         const std::lock_guard lock(mutex);
                         return waiting.size();
                     }()),
                     std::size_t(20));
        // Answers from a thread the server never saw, under the same mutex that guards the list.
        std::thread answering([&] {
            const std::lock_guard lock(mutex);
            for (const tessarine::Responder& responder : waiting) {
                responder.send({200, R"({"message":"later"})"});
            }
        });
        answering.join();
        for (const auto& client : clients) {
            // With an empty head and no pieces, exchange only half-closes and reads the reply that
            // was already sent.
            const QByteArray reply = client->exchange({}, {});
            QCOMPARE(httpStatusOf(reply), std::optional<int>(200));
            QCOMPARE(httpBodyOf(reply), QByteArray(R"({"message":"later"})"));
        }
    }

    void aRequestNobodyAnswersGetsAnError()
    {
        // The handler drops its Responder without sending anything, yet the client must still get
        // a reply with status 500.
        Server server(handlers([](tessarine::Responder) {}));
        RawConnection client(server.port);
        const QByteArray reply = client.exchange("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {});
        QCOMPARE(httpStatusOf(reply), std::optional<int>(500));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    TestControlAbuse abuse;
    TestLateReplies late;
    // Both classes always run, and the bitwise or keeps a non-zero result if either one had
    // failures.
    return QTest::qExec(&abuse, argc, argv) | QTest::qExec(&late, argc, argv);
}

#include "tst_control_abuse.moc"
