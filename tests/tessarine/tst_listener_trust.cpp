// The service's own commands talk only to the service: while another user's
// program holds the control port (anyone may take it while the service
// restarts), install and update send it nothing, neither the secret nor a
// request, and say whose program it is. Run in a network namespace of the
// test's own, as root, with the stranger's listener running as nobody.
#include "api/control_client.h"
#include "service_under_test.h"
#include "support/foreign_listener.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace halvex;
using namespace halvex::test;

using namespace Qt::StringLiterals;

namespace {

// The stranger's listener runs as this user, and both tests expect the refusal to name it as "user
// 65534", so a change here must also change the two expected messages.
constexpr uid_t nobody = 65534;
constexpr quint16 servicePort = 27475;
// Both tests assert that these bytes, or any other bytes, never reach the stranger.
const std::string secret = "pairing-secret-0123";

} // namespace

class TestListenerTrust final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A non-empty reason skips every test in the class, because each one needs the private
        // namespace that main entered as root.
        if (!RootNetworkNamespace::reason().isEmpty()) {
            QSKIP(qPrintable(RootNetworkNamespace::reason()));
        }
    }

    void theClientSendsNothingToAnotherUsersListener_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("reached");
        QTest::newRow("127.0.0.1") << QStringList{u"127.0.0.1"_s} << true;
        QTest::newRow("127.0.0.1 and ::1") << QStringList{u"127.0.0.1"_s, u"::1"_s} << true;
        QTest::newRow("every IPv4 address") << QStringList{u"0.0.0.0"_s} << true;
        // Never asked: the service is addressed by number, and ::1 is not it.
        QTest::newRow("::1 only") << QStringList{u"::1"_s} << false;
    }
    void theClientSendsNothingToAnotherUsersListener()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, reached);
        // The stranger holds the port on every listed address before the client is built, so the
        // client finds it already there.
        ForeignListener stranger(nobody, addresses, servicePort);
        QVERIFY2(stranger.problem().isEmpty(), qPrintable(stranger.problem()));
        // The client is built without the trustedOwners argument that the service-command tests
        // pass.
        const tessarine::ControlClient client(servicePort, secret);
        try {
            const auto reply = client.get("/status");
            QVERIFY(!reached);
            QVERIFY(!reply);
        } catch (const tessarine::UntrustedListener& e) {
            QVERIFY(reached);
            // The message names both the owning user and the address and port, so the user can see
            // whose program holds the port.
            QCOMPARE(QString::fromUtf8(e.what()),
                     u"Another program (user 65534), not the Tessarine service, is listening on 127.0.0.1:27475."_s);
        }
        // This check runs after either branch and demands zero bytes, so even a bare request line
        // without the secret fails the test.
        QCOMPARE(stranger.received(), QByteArray());
    }

    void theServiceItselfIsTrusted()
    {
        // This is the control case: the real service, owned by the same user as the client, passes
        // the same trust check.
        ServiceUnderTest service(secret);
        const auto reply = tessarine::ControlClient(service.port(), secret).get("/status");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }

    void updateAndInstallConfirmOnlyWithTheService_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("update") << u"update"_s;
        QTest::newRow("install") << u"install"_s;
    }
    void updateAndInstallConfirmOnlyWithTheService()
    {
        QFETCH(QString, command);
        // Both loopback addresses are held, so the commands find the stranger whichever address
        // they try first.
        ForeignListener stranger(nobody, {u"127.0.0.1"_s, u"::1"_s}, servicePort);
        QVERIFY2(stranger.problem().isEmpty(), qPrintable(stranger.problem()));
        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TESSARINE_STATE_DIR"_s, dir.filePath(u"state"_s));
        environment.insert(u"TESSARINE_INSTALL_DIR"_s, dir.filePath(u"bin"_s));
        // With the variable removed, the commands fall back to their own port, which the expected
        // message gives as 27475, the port the stranger holds.
        environment.remove(u"TESSARINE_CONTROL_PORT"_s);
        const auto tessarine = [&environment](const QStringList& arguments, const QByteArray& input) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(TESSARINE_BINARY), arguments);
            process.write(input);
            process.closeWriteChannel();
            process.waitForFinished(60000);
            return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
        };
        // The secret arrives on standard input with a trailing newline, as a user would type it.
        const auto [exitCode, error] = tessarine({command}, QByteArray::fromStdString(secret) + '\n');
        // Uninstall runs before any check, because a failing QCOMPARE returns from the function
        // and would otherwise leave an installed service behind.
        tessarine({u"uninstall"_s}, {});
        QCOMPARE(exitCode, 1);
        QVERIFY2(error.contains(
                     u"Another program (user 65534), not the Tessarine service, is listening on 127.0.0.1:27475."_s),
                 qPrintable(error));
        // Checking for the secret first makes a failure say whether the secret itself leaked,
        // before the exact comparison also rules out a bare request.
        QVERIFY(!stranger.received().contains(QByteArray::fromStdString(secret)));
        QCOMPARE(stranger.received(), QByteArray());
    }
};

int main(int argc, char* argv[])
{
    // Before any thread exists.
    RootNetworkNamespace::enter();
    // The application object is created only after main has moved the process into its namespace.
    QCoreApplication application(argc, argv);
    TestListenerTrust test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_listener_trust.moc"
