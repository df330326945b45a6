// The app sends its secret and documents only to the Tessarine service: the
// service's port is addressed by number (localhost would lead to ::1 first),
// and a listener there that belongs to another user gets nothing at all; the
// user reads whose program it is. Run in a network namespace of the test's
// own, as root, with the stranger's listener running as nobody.
#include "service_fixture.h"
#include "support/foreign_listener.h"
#include "support/scriptable_service.h"
#include "support/temp_settings.h"

#include "services/service_connection.h"
#include "services/service_request_error.h"

#include <QTest>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;
constexpr quint16 servicePort = 27475;
const QString secret = u"pairing-secret-0123"_s;
const QString impostor = u"Another program (user 65534), not the Tessarine service, is listening on 127.0.0.1:27475."_s;

} // namespace

class TestServiceListener final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!RootNetworkNamespace::reason().isEmpty()) {
            QSKIP(qPrintable(RootNetworkNamespace::reason()));
        }
    }

    void theServiceIsAddressedByNumber()
    {
        QCOMPARE(ServiceEndpoint::defaultBaseUrl(), QUrl(u"http://127.0.0.1:27475"_s));
    }

    void nothingGoesToAnotherUsersListener_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("failure");
        QTest::newRow("::1, where localhost leads first")
            << QStringList{u"::1"_s} << u"Failed to communicate with service: Exception: Connection refused"_s;
        QTest::newRow("127.0.0.1") << QStringList{u"127.0.0.1"_s}
                                   << u"Failed to communicate with service: "_s + impostor;
        QTest::newRow("both") << QStringList{u"::1"_s, u"127.0.0.1"_s}
                              << u"Failed to communicate with service: "_s + impostor;
        QTest::newRow("every IPv4 address")
            << QStringList{u"0.0.0.0"_s} << u"Failed to communicate with service: "_s + impostor;
        QTest::newRow("every IPv6 address")
            << QStringList{u"::"_s} << u"Failed to communicate with service: "_s + impostor;
    }
    void nothingGoesToAnotherUsersListener()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, failure);
        ForeignListener stranger(nobody, addresses, servicePort);
        QVERIFY2(stranger.problem().isEmpty(), qPrintable(stranger.problem()));
        const ServiceConnection connection({}, std::chrono::seconds(2));
        const Json document{{"config", "{\"pki\":{\"key\":\"PRIVATE KEY\"}}"}};
        for (const QString& method : {u"GET"_s, u"POST"_s}) {
            try {
                awaitTask(connection.sendRequest(method, u"/start"_s, document, secret));
                QFAIL("a request went through");
            } catch (const ServiceRequestError& error) {
                QCOMPARE(error.code(), QLatin1String(ServiceRequestError::networkError));
                QCOMPARE(error.message(), failure);
            }
        }
        QCOMPARE(stranger.connections(), 0);
        QCOMPARE(stranger.received(), QByteArray());
    }

    // Under HALVEX_SERVICE_URL (development, tests) the service may run as
    // this user; another user's program is still refused.
    void elsewhereAListenerOfThisUserCounts()
    {
        ScriptableService own;
        QVERIFY(own.start());
        own.setReply(u"/status"_s, ScriptedReply::json(200, message("disconnected")));
        ServiceEndpoint endpoint;
        endpoint.baseUrl = own.baseUrl();
        QVERIFY(endpoint.trustsListenerOf(::getuid()));
        QVERIFY(!endpoint.trustsListenerOf(nobody));
        const Json reply = awaitTask(ServiceConnection(endpoint).sendRequest(u"GET"_s, u"/status"_s, {}, secret));
        QCOMPARE(reply.value("message", std::string()), std::string("disconnected"));

        const quint16 port = static_cast<quint16>(ScriptableService::refusingBaseUrl().port());
        ForeignListener stranger(nobody, {u"127.0.0.1"_s}, port);
        QVERIFY2(stranger.problem().isEmpty(), qPrintable(stranger.problem()));
        endpoint.baseUrl = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
        QVERIFY_THROWS_EXCEPTION(
            ServiceRequestError,
            awaitTask(ServiceConnection(endpoint).sendRequest(u"GET"_s, u"/status"_s, {}, secret)));
        QCOMPARE(stranger.received(), QByteArray());
    }

    // Installing could not help (the service could not take its port): the
    // user is told at once, without an administrator prompt.
    void startUpNamesTheOtherProgramWithoutInstalling()
    {
        TempSettings settings;
        StandIns standIns;
        ForeignListener stranger(nobody, {u"127.0.0.1"_s}, servicePort);
        QVERIFY2(stranger.problem().isEmpty(), qPrintable(stranger.problem()));
        ScriptableService unused;
        DesktopVpnServiceOptions options = standIns.options(unused, secret);
        options.endpoint = ServiceEndpoint{};
        DesktopVpnService client(options);
        try {
            awaitTask(client.initialize());
            QFAIL("start-up went on");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Failed to communicate with service: "_s + impostor);
        }
        QVERIFY(standIns.elevatorRuns().isEmpty());
        QCOMPARE(stranger.received(), QByteArray());
    }
};

int main(int argc, char* argv[])
{
    // Before any thread exists.
    RootNetworkNamespace::enter();
    QCoreApplication application(argc, argv);
    TestServiceListener test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_listener.moc"
