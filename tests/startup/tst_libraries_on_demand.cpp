// What only some uses need lives in libraries loaded on first use: the
// camera (with Qt Multimedia and its audio stack), the code reader (with
// ZXing), the NATS client (with the TLS libraries) and the diagnostics
// archives (with libarchive). An app started hidden maps none of them; each
// comes in when its part is used and then works.
#include "core/errors.h"
#include "diagnostics/diagnostics_archive.h"
#include "support/nats_server_fixture.h"
#include "support/scriptable_service.h"

#include "services/nats_request.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

QString mappingsOf(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_qs.arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

QString ownMappings()
{
    return mappingsOf(QCoreApplication::applicationPid());
}

} // namespace

class TestLibrariesOnDemand final : public QObject
{
    Q_OBJECT

    QString m_hiddenAppMappings;

private slots:
    // The desktop program started hidden, once its start-up has asked the
    // service for its status.
    void initTestCase()
    {
        test::ScriptableService service;
        QVERIFY(service.start());
        service.setReply(u"/status"_qs, test::ScriptedReply::hang());
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_qs, home.filePath(u"config"_qs));
        environment.insert(u"XDG_RUNTIME_DIR"_qs, home.path());
        environment.insert(u"HALVEX_SERVICE_URL"_qs, service.baseUrl().toString());

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_cloud"), {u"--hidden"_qs});
        const auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        QVERIFY(app.waitForStarted(5000));
        QTRY_VERIFY2_WITH_TIMEOUT(
            service.requestCount(u"/status"_qs) > 0, qPrintable(QString::fromUtf8(app.readAll())), 30000);
        m_hiddenAppMappings = mappingsOf(app.processId());
        QVERIFY2(m_hiddenAppMappings.contains(u"libhalvex-desktop.so"_qs), "not the desktop program's mappings");
    }

    void aHiddenAppMapsNone_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("camera library") << u"libhalvex-camera.so"_qs;
        QTest::newRow("Qt Multimedia") << u"libQt6Multimedia"_qs;
        QTest::newRow("code reader library") << u"libhalvex-codes.so"_qs;
        QTest::newRow("ZXing") << u"libZXing"_qs;
        QTest::newRow("NATS client library") << u"libhalvex-nats.so"_qs;
        QTest::newRow("NATS client") << u"libnats"_qs;
        QTest::newRow("TLS") << u"libssl"_qs;
        QTest::newRow("archive library") << u"libhalvex-archive.so"_qs;
        QTest::newRow("libarchive") << u"libarchive"_qs;
    }

    void aHiddenAppMapsNone()
    {
        QFETCH(QString, library);
        QVERIFY2(!m_hiddenAppMappings.contains(library), qPrintable(library + u" is mapped"));
    }

    // This test links the core library and no library of the app's loaded on
    // demand: its own mappings show when one comes in.
    void theArchiveLibraryComesWithTheFirstBundle()
    {
        QVERIFY(!ownMappings().contains(u"libhalvex-archive.so"_qs));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bundle.tar.gz"_qs);
        writeBundleArchive(path, {{u"status.txt"_qs, "Connected\n"}});
        QVERIFY(ownMappings().contains(u"libhalvex-archive.so"_qs));
        const QList<BundleFile> files = readBundleArchive(path);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name, u"status.txt"_qs);
        QCOMPARE(files.first().content, QByteArray("Connected\n"));
        // The library's failures reach the caller as they always did.
        QVERIFY_THROWS_EXCEPTION(Exception, readBundleArchive(dir.filePath(u"none.tar.gz"_qs)));
    }

    void theNatsLibraryComesWithTheFirstConnection()
    {
        QVERIFY(!ownMappings().contains(u"libhalvex-nats.so"_qs));
        test::NatsServerFixture server;
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        const QString url = u"nats://127.0.0.1:"_qs + QString::number(server.port());
        const QString user = QString::fromLatin1(test::NatsServerFixture::deviceUser);
        const NatsConnection::Outcome outcome =
            NatsConnection::connect(url, user, QString::fromLatin1(test::NatsServerFixture::devicePassword), 5s);
        QVERIFY2(outcome.connection, qPrintable(outcome.error));
        QVERIFY(ownMappings().contains(u"libhalvex-nats.so"_qs));
        outcome.connection->close();

        const NatsConnection::Outcome refused = NatsConnection::connect(url, user, u"wrong password"_qs, 5s);
        QVERIFY(!refused.connection);
        QVERIFY2(!refused.error.contains(u"cannot be used"_qs), qPrintable(refused.error));
        QVERIFY(!refused.error.contains(u"wrong password"_qs));
    }
};

QTEST_GUILESS_MAIN(TestLibrariesOnDemand)
#include "tst_libraries_on_demand.moc"
