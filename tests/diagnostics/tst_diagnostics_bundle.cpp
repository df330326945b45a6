// The diagnostics bundle: every secret of a fixture document is gone from
// every file of the unpacked archive, whatever the service and the logs
// repeated of them; the archive is the user's alone and replaces, never
// writes through, what was at its path.
#include "controller/home_fixture.h"
#include "diagnostics/diagnostics_archive.h"
#include "diagnostics/secret_scrubber.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace halvex;
using namespace halvex::test;

namespace {

const QString privateKeyBody = QStringLiteral("c2VjcmV0LWtleS1tYXRlcmlhbC0wMTIzNDU2Nzg5YWJjZGVm");
const QString apiKey = QStringLiteral("api-key-5f1e2d3c4b5a");
const QString natsPassword = QStringLiteral("nats-pass-9911");
const QString token = QStringLiteral("tok-abcdef123456");

QString fixtureDocument()
{
    return u"pki:\n"
           "  ca: |\n    -----BEGIN NEBULA CERTIFICATE-----\n    Q0FDRVJUSUZJQ0FURQ==\n"
           "    -----END NEBULA CERTIFICATE-----\n"
           "  key: |\n    -----BEGIN NEBULA X25519 PRIVATE KEY-----\n    "_qs +
           privateKeyBody +
           u"\n    -----END NEBULA X25519 PRIVATE KEY-----\n"
           "static_host_map:\n  \"10.42.0.1\": [\"127.0.0.1:4242\"]\n"
           "lighthouse:\n  hosts: [\"10.42.0.1\"]\n"
           "tsrn_device_name: laptop\n"
           "tsrn_api_key: \""_qs +
           apiKey + u"\"\nnats:\n  url: \"nats://client:"_qs + natsPassword + u"@10.42.0.1:4222\"\n  password: \""_qs +
           natsPassword + u"\"\ntsrn_token: \""_qs + token + u"\"\n"_qs;
}

QStringList fixtureSecrets()
{
    return {privateKeyBody, apiKey, natsPassword, token, ConfigService::getOrGenerateSecret()};
}

} // namespace

class TestDiagnosticsBundle final : public QObject
{
    Q_OBJECT

private slots:
    void theScrubberHidesSecrets_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("a private key block") << u"before -----BEGIN EC PRIVATE KEY-----\nabc\ndef\n-----END EC PRIVATE "
                                                "KEY----- after"_qs
                                             << u"before (hidden) after"_qs;
        QTest::newRow("a password in an address") << u"dial nats://client:s3cr3t-pw@10.0.0.1:4222 now"_qs
                                                  << u"dial nats://client:(hidden)@10.0.0.1:4222 now"_qs;
        QTest::newRow("a remembered secret, even escaped")
            << u"key=\"known-secret-1\" and known-secret-1"_qs << u"key=\"(hidden)\" and (hidden)"_qs;
        QTest::newRow("short values are left") << u"port 42 on"_qs << u"port 42 on"_qs;
    }

    void theScrubberHidesSecrets()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        SecretScrubber scrubber;
        scrubber.addSecret(u"known-secret-1"_qs);
        scrubber.addSecret(u"42"_qs);
        QCOMPARE(scrubber.text(input), expected);
    }

    void aDocumentLosesItsSecretsAndKeepsTheRest()
    {
        SecretScrubber scrubber;
        Json document;
        document["pki"] = {{"ca", "CA TEXT"}, {"key", "the key"}};
        document["tsrn_api_key"] = "abcdef123";
        document["sshd"]["authorized_users"] = Json::array({Json{{"user", "x"}, {"keys", {"ssh-ed25519 AAAAC3"}}}});
        document["relay"]["use_relays"] = true;
        document["listen"]["port"] = 4242;
        document["nested"]["list"] = Json::array({Json{{"password", "hunter22"}}});
        document["url"] = "nats://u:pw-1234567@h";
        const Json scrubbed = scrubber.document(document);
        QVERIFY(scrubbed["pki"]["ca"] == "CA TEXT");
        QVERIFY(scrubbed["pki"]["key"] == "(hidden)");
        QVERIFY(scrubbed["tsrn_api_key"] == "(hidden)");
        QVERIFY(scrubbed["sshd"]["authorized_users"][0]["keys"][0] == "(hidden)");
        QVERIFY(scrubbed["nested"]["list"][0]["password"] == "(hidden)");
        QVERIFY(scrubbed["relay"]["use_relays"] == true);
        QVERIFY(scrubbed["listen"]["port"] == 4242);
        QVERIFY(scrubbed["url"] == "nats://u:(hidden)@h");
        // What it hid is hidden in text from then on.
        QCOMPARE(scrubber.text(u"sent abcdef123 and hunter22 and pw-1234567"_qs),
                 u"sent (hidden) and (hidden) and (hidden)"_qs);
    }

    void theArchiveIsTheUsersAloneAndReplacesALink()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(u"victim.txt"_qs);
        QFile original(victim);
        QVERIFY(original.open(QIODevice::WriteOnly));
        original.write("keep me");
        original.close();
        const QString path = dir.filePath(u"bundle.tar.gz"_qs);
        QVERIFY(QFile::link(victim, path));

        writeBundleArchive(path, {{u"a.txt"_qs, "alpha"}, {u"b.txt"_qs, QByteArray()}});
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile check(victim);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep me"));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        const QList<BundleFile> files = readBundleArchive(path);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].name, u"a.txt"_qs);
        QCOMPARE(files[0].content, QByteArray("alpha"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2);
    }

    void aFailedWriteLeavesNothing()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(Exception, writeBundleArchive(dir.filePath(u"missing/folder/b.tar.gz"_qs), {}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    }

    void noSecretOfTheDocumentReachesAnyFile_data()
    {
        QTest::addColumn<bool>("serviceOffersDiagnostics");
        QTest::newRow("a service with diagnostics") << true;
        QTest::newRow("an older service") << false;
    }

    void noSecretOfTheDocumentReachesAnyFile()
    {
        QFETCH(bool, serviceOffersDiagnostics);
        HomeFixture f;
        ConfigService::saveConfig(fixtureDocument());
        const QString pairingSecret = ConfigService::getOrGenerateSecret();
        // A log that repeats what it should not, as a careless line might.
        f.setServiceLog({serviceLine(QDateTime::currentDateTime(), u"info"_qs, u"using api key "_qs + apiKey),
                         u"-----BEGIN NEBULA X25519 PRIVATE KEY-----"_qs,
                         privateKeyBody,
                         u"-----END NEBULA X25519 PRIVATE KEY-----"_qs,
                         u"secret was "_qs + pairingSecret});
        VpnHomePageState& page = f.makePage();
        QVERIFY(f.startReady());
        test::awaitTask(page._connect());
        f.appendServiceLog(handshakeLine());
        QTRY_VERIFY(page.connected());

        if (serviceOffersDiagnostics) {
            // The service's view, not trusting it to have hidden anything.
            Json view = Json::object();
            view["serviceVersion"] = 14;
            view["nebulaVersion"] = "1.6.1";
            view["document"] = Json::parse(page.lastSentDocument()->toStdString());
            view["routes"] = QString(u"default via 192.0.2.254 dev eth0\n# nats://client:"_qs + natsPassword + u"@x"_qs)
                                 .toStdString();
            Json body{{"message", "ok"}, {"data", view.dump()}};
            f.service.setReply(u"/diagnostics"_qs, ScriptedReply::json(200, body));
        }
        f.service.setReply(u"/tunnels"_qs,
                           ScriptedReply::json(200, Json{{"message", "ok"}, {"data", R"({"tunnels":[]})"}}));

        QTemporaryDir dir;
        const QString path = dir.filePath(u"bundle.tar.gz"_qs);
        QCOMPARE(test::awaitTask(page._exportDiagnostics(path)), path);
        QVERIFY(f.appLogHas(u"Diagnostics saved to "_qs + path));

        const QList<BundleFile> files = readBundleArchive(path);
        QStringList names;
        for (const BundleFile& file : files) {
            names << file.name;
            for (const QString& secret : fixtureSecrets()) {
                QVERIFY2(!file.content.contains(secret.toUtf8()), qPrintable(file.name + u": "_qs + secret));
            }
        }
        const QString serviceFile = serviceOffersDiagnostics ? u"service.json"_qs : u"service.txt"_qs;
        QCOMPARE(names,
                 (QStringList{u"README.txt"_qs,
                              u"versions.txt"_qs,
                              u"status.txt"_qs,
                              u"app-log.txt"_qs,
                              u"service-log.txt"_qs,
                              u"document.json"_qs,
                              serviceFile,
                              u"devices.txt"_qs,
                              u"tunnels.json"_qs}));
        const auto content = [&files](const QString& name) {
            for (const BundleFile& file : files) {
                if (file.name == name) {
                    return QString::fromUtf8(file.content);
                }
            }
            return QString();
        };
        const Json document = Json::parse(content(u"document.json"_qs).toStdString());
        QVERIFY(document["pki"]["key"] == "(hidden)");
        QVERIFY(document["tsrn_api_key"] == "(hidden)");
        QVERIFY(document["tsrn_device_name"] == "laptop");
        QVERIFY(content(u"service-log.txt"_qs).contains(u"using api key (hidden)"_qs));
        QVERIFY(content(u"status.txt"_qs).startsWith(u"Status: Connected\n"_qs));
        if (serviceOffersDiagnostics) {
            QVERIFY(content(u"versions.txt"_qs).contains(u"nebula: 1.6.1"_qs));
            QVERIFY(content(u"README.txt"_qs).contains(u"as the service last received it"_qs));
        } else {
            QVERIFY(content(u"service.txt"_qs).startsWith(u"The service is older than diagnostics"_qs));
            QVERIFY(content(u"README.txt"_qs).contains(u"as this app sent it at its last connect"_qs));
        }
    }
};

QTEST_MAIN(TestDiagnosticsBundle)
#include "tst_diagnostics_bundle.moc"
