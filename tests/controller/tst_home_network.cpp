// What the home page knows beside the connection: whether the network
// answers (as the service says, or not, when it is older), this device's
// address, why an error happened and which exit node the tunnel runs
// through, and how all of it reaches the tray.
#include "document/nebula_certificate.h"
#include "home_fixture.h"
#include "support/private_dbus_session.h"
#include "support/scripted_tray_icon.h"
#include "support/test_notification_server.h"

#include "platform/dbus_notifications.h"

#include <QProcess>
#include <QStandardPaths>

using namespace halvex;
using namespace halvex::test;

// QTest data columns can only hold registered metatypes, so both optional types are declared here.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Builds a /status reply body; lighthouseContact is added only when contact has a value, so an
// empty optional stands for a service that never sends the field.
Json statusBody(const char* word, std::optional<bool> contact)
{
    Json body{{"message", word}};
    if (contact) {
        body["lighthouseContact"] = *contact;
    }
    return body;
}

// A host certificate made by nebula-cert, as the server issues them.
QString hostCertificate(const QString& address)
{
    // The directory and the files nebula-cert writes into it are removed when the function
    // returns, after host.crt has been read.
    QTemporaryDir dir;
    const QString cert = QStandardPaths::findExecutable(QStringLiteral("nebula-cert"));
    // Returns an empty string when nebula-cert is not on the PATH, and the caller then leaves out
    // the rows that need a real certificate.
    if (cert.isEmpty()) {
        return {};
    }
    // Runs nebula-cert in the temporary directory; it succeeds only if the process finishes within
    // 20 s with exit code 0.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(cert, arguments);
        return process.waitForFinished(20000) && process.exitCode() == 0;
    };
    // The ca step writes ca.crt and ca.key, which the sign step reads, and || skips signing once
    // the ca step has failed.
    if (!run({u"ca"_qs, u"-name"_qs, u"test"_qs, u"-out-crt"_qs, u"ca.crt"_qs, u"-out-key"_qs, u"ca.key"_qs}) ||
        !run({u"sign"_qs,
              u"-name"_qs,
              u"laptop"_qs,
              u"-ip"_qs,
              address,
              u"-ca-crt"_qs,
              u"ca.crt"_qs,
              u"-ca-key"_qs,
              u"ca.key"_qs,
              u"-out-crt"_qs,
              u"host.crt"_qs,
              u"-out-key"_qs,
              u"host.key"_qs})) {
        return {};
    }
    QFile file(dir.filePath(u"host.crt"_qs));
    // An unreadable file gives an empty string, like every other failure here.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Tests what the page shows beside the connection state, such as network contact, error reason,
// exit node and status history, and how much of it reaches the tray.
class TestHomeNetwork final : public QObject
{
    Q_OBJECT

private slots:
    // Rows with a real certificate are added only when nebula-cert could issue one; every other
    // row expects no address.
    void theDeviceAddressComesFromTheCertificate_data()
    {
        QTest::addColumn<QString>("pem");
        QTest::addColumn<std::optional<QString>>("address");

        const QString issued = hostCertificate(u"10.42.0.2/24"_qs);
        if (!issued.isEmpty()) {
            QTest::newRow("issued by nebula-cert") << issued << std::optional<QString>(u"10.42.0.2"_qs);
            // The certificate block is still found when other text surrounds it.
            QTest::newRow("inside other text")
                << u"junk\n"_qs + issued + u"\nmore"_qs << std::optional<QString>(u"10.42.0.2"_qs);
        }
        QTest::newRow("empty") << QString() << std::optional<QString>();
        QTest::newRow("not base64") << u"-----BEGIN NEBULA CERTIFICATE-----\n!!!!\n-----END NEBULA CERTIFICATE-----"_qs
                                    << std::optional<QString>();
        // Details with a name and no address.
        QTest::newRow("no address") << u"-----BEGIN NEBULA CERTIFICATE-----\nCggKBmxhcHRvcA==\n"
                                       "-----END NEBULA CERTIFICATE-----"_qs
                                    << std::optional<QString>();
        // A length that runs past the end.
        QTest::newRow("length past the end") << u"-----BEGIN NEBULA CERTIFICATE-----\nCv8BCgZs\n"
                                                "-----END NEBULA CERTIFICATE-----"_qs
                                             << std::optional<QString>();
    }

    void theDeviceAddressComesFromTheCertificate()
    {
        QFETCH(QString, pem);
        QFETCH(std::optional<QString>, address);
        // nebulaCertificateAddress must return exactly the expected optional, so an empty result
        // for bad input counts only when it is nullopt.
        QCOMPARE(nebulaCertificateAddress(pem), address);
    }

    // A service that says whether the network answers; one that does not
    // leaves the page as it was.
    void contactAsTheServiceSaysIt_data()
    {
        // contact is what /status reports, an empty optional meaning no field at all; noContact is
        // what the page must conclude, which is true only when the service says false.
        QTest::addColumn<std::optional<bool>>("contact");
        QTest::addColumn<bool>("noContact");

        QTest::newRow("answers") << std::optional<bool>(true) << false;
        QTest::newRow("silent") << std::optional<bool>(false) << true;
        QTest::newRow("an older service") << std::optional<bool>() << false;
    }

    void contactAsTheServiceSaysIt()
    {
        QFETCH(std::optional<bool>, contact);
        QFETCH(bool, noContact);

        PrivateDBusSession bus;
        TestNotificationServer server(bus.connect(u"server"_qs));
        DBusNotifications notifications(bus.connect(u"client"_qs));
        ScriptedTrayIcon icon;

        HomeFixture f;
        HomeFixture::storeConfiguration(u"home"_qs);
        // The handshake is a minute old, so the status word can reach Connected however the
        // contact field is set.
        f.setServiceLog({handshakeLine(QDateTime::currentDateTime().addSecs(-60))});
        f.service.setReply(u"/status"_qs, ScriptedReply::json(200, statusBody("connected", contact)));
        VpnHomePageState::Facilities facilities;
        facilities.trayIcon = &icon;
        facilities.notifications = &notifications;
        VpnHomePageState& page = f.makePage(facilities);
        QVERIFY(f.startReady());
        QTRY_COMPARE(page.statusWord(), u"Connected"_qs);
        QTRY_COMPARE(page.noNetworkContact(), noContact);
        // The word stays whatever the contact.
        QCOMPARE(page.statusWord(), u"Connected"_qs);
        QTRY_VERIFY(!icon.toolTips.isEmpty());
        // The tooltip ends with the warning exactly when the page reports no contact.
        QTRY_COMPARE(icon.toolTips.last().endsWith(u"No contact with the network"), noContact);

        // Contact back: the warning goes; a disconnect means nothing is said.
        f.service.setReply(u"/status"_qs, ScriptedReply::json(200, statusBody("connected", true)));
        QTRY_VERIFY(!page.noNetworkContact());
        f.service.setReply(u"/status"_qs, ScriptedReply::json(200, statusBody("connected", false)));
        // In the row whose start-up reply had no field the test does not wait for the warning
        // here; in the other rows a reply with false must bring it back.
        if (contact.has_value()) {
            QTRY_VERIFY(page.noNetworkContact());
        }
        // After a disconnect the warning is gone, whatever the last reply said about contact.
        test::awaitTask(page._disconnect());
        QVERIFY(!page.noNetworkContact());
    }

    // A failed start puts its reason in the page and the tray; after a good start, the exit node
    // in use is the one the tunnel was started with.
    void errorReasonAndExitNodeReachTheTray()
    {
        PrivateDBusSession bus;
        DBusNotifications notifications(bus.connect(u"client"_qs));
        ScriptedTrayIcon icon;
        HomeFixture f;
        HomeFixture::storeConfiguration(u"home"_qs);
        // The /start failure message becomes the error reason with a ServiceRequestError prefix,
        // as the comparison below shows.
        f.service.setReply(u"/start"_qs, ScriptedReply::json(500, messageBody(u"nebula could not start: no tun"_qs)));
        VpnHomePageState::Facilities facilities;
        facilities.trayIcon = &icon;
        facilities.notifications = &notifications;
        VpnHomePageState& page = f.makePage(facilities);
        QVERIFY(f.startReady());

        test::awaitTask(page._connect());
        // The word reads Error as soon as _connect returns, before a later status read can move it
        // on.
        QCOMPARE(page.statusWord(), u"Error"_qs);
        QCOMPARE(page.errorReason(), u"ServiceRequestError: nebula could not start: no tun"_qs);
        // (The stand-in says "connected" after any start, which moves the word on later.)
        QTRY_VERIFY(
            icon.toolTips.contains(u"Halvex Cloud: Error: ServiceRequestError: nebula could not start: no tun"_qs));

        // The exit node the tunnel was started with, not the one chosen since.
        f.service.setReply(u"/start"_qs, ScriptedReply::json(200, messageBody(u"started"_qs)));
        // The exit node is saved before connecting, so this start uses it.
        test::awaitTask(page._saveExitNodeSetting(u"10.42.0.11"_qs));
        test::awaitTask(page._connect());
        QVERIFY(page.errorReason().isEmpty());
        f.appendServiceLog(handshakeLine());
        // The status refresh stays slow in these tests: the status is read now.
        test::awaitTask(page._pollStatusOnly());
        QTRY_VERIFY(page.connected());
        QCOMPARE(page.exitNodeInUse(), u"10.42.0.11"_qs);
        // Clearing the selection after the start leaves exitNodeInUse at 10.42.0.11.
        test::awaitTask(page._saveExitNodeSetting(std::nullopt));
        QCOMPARE(page.exitNodeInUse(), u"10.42.0.11"_qs);
        QTRY_COMPARE(icon.toolTips.last(), u"Halvex Cloud: Connected to home\nThrough the exit node 10.42.0.11"_qs);
        QVERIFY(page.lastSentDocument().has_value());
    }

    // Each status change appears once in the history: one connect and one disconnect give five
    // entries, from Disconnected back to Disconnected.
    void theStatusHistoryKeepsEachChangeOnce()
    {
        HomeFixture f;
        HomeFixture::storeConfiguration();
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        test::awaitTask(page._connect());
        f.appendServiceLog(handshakeLine());
        QTRY_VERIFY(page.connected());
        test::awaitTask(page._disconnect());
        QStringList words;
        for (const QString& line : page.statusHistory().lines()) {
            // section(u' ', 1) drops each line's first space-separated field and keeps the rest,
            // here the status word.
            words << line.section(u' ', 1);
        }
        QCOMPARE(words,
                 (QStringList{
                     u"Disconnected"_qs, u"Connecting"_qs, u"Connected"_qs, u"Disconnecting"_qs, u"Disconnected"_qs}));
    }
};

QTEST_MAIN(TestHomeNetwork)
#include "tst_home_network.moc"
