/*
 * Tests VersionService's version comparison, its rejection of malformed versions and its update
 * check, the last against a local one-file HTTP server whose status, body or hang each case sets.
 * Each update case writes the installed version into a temporary directory as the asset file,
 * points the service's settings at the server, that file and a time limit, then blocks on the
 * coroutine with QCoro::waitFor. Settings are set through a static call, so cleanup restores the
 * defaults after every test function, and the last test reads the shipped asset under those
 * defaults.
 */
#include "core/errors.h"
#include "support/one_file_http_server.h"

#include "services/version_service.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;

class TestVersion final : public QObject
{
    Q_OBJECT

private:
    // One temporary directory serves every test function, so asset files of earlier cases stay in
    // it until the object is destroyed.
    QTemporaryDir m_dir;

    // Always writes the same version.txt, so each call replaces the asset of the previous case.
    QString writeAsset(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("version.txt"));
        QFile file(path);
        // Truncate matters because the file is reused: writing "1.0.0" over "1.10.0" without it
        // would leave a stray trailing character.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

private slots:
    // QtTest runs cleanup after each test function, so settings pointing at a finished server
    // never reach the next test.
    void cleanup() { VersionService::setSettings(VersionService::defaultSettings()); }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        // The sign convention is that of a - b: -1 when a is older, 1 when newer, 0 when equal
        // after the pieces are read as numbers.
        QTest::newRow("patch newer") << u"1.2.3"_qs << u"1.2.4"_qs << -1;
        QTest::newRow("suffix ignored") << u"1.2.3"_qs << u"1.2.3-beta"_qs << 0;
        QTest::newRow("build suffix ignored") << u"1.2.3+42"_qs << u"1.2.3"_qs << 0;
        QTest::newRow("text after a blank ignored") << u"1.2.3 (beta)"_qs << u"1.2.3"_qs << 0;
        QTest::newRow("numeric not textual") << u"1.10.0"_qs << u"1.9.9"_qs << 1;
        // Missing pieces count as zero, so "1.2" and "1.2.0" compare equal.
        QTest::newRow("missing pieces are zero") << u"1.2"_qs << u"1.2.0"_qs << 0;
        QTest::newRow("major only") << u"2"_qs << u"1.99.99"_qs << 1;
        QTest::newRow("surrounding blanks") << u" 1.2.3\n"_qs << u"1.2.3"_qs << 0;
        QTest::newRow("leading zeros") << u"1.02.3"_qs << u"1.2.3"_qs << 0;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(VersionService::compareVersions(a, b), expected);
        // Swapping the arguments must negate the result, so every row checks both directions.
        QCOMPARE(VersionService::compareVersions(b, a), -expected);
    }

    void invalidVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("four pieces") << u"1.2.3.4"_qs;
        QTest::newRow("empty piece") << u"1..3"_qs;
        QTest::newRow("empty text") << QString();
        QTest::newRow("a word") << u"latest"_qs;
        QTest::newRow("signed piece") << u"1.-2"_qs; // cut at "-": "1." has an empty piece
        QTest::newRow("letters in a piece") << u"1.2a.3"_qs;
        QTest::newRow("html page") << u"<html>not found</html>"_qs;
    }

    void invalidVersions()
    {
        QFETCH(QString, version);
        try {
            VersionService::compareVersions(u"1.0.0"_qs, version);
            QFAIL("accepted an invalid version");
        } catch (const FormatException& e) {
            // The message carries the rejected text verbatim; for the empty row it ends right
            // after the colon and space.
            QCOMPARE(e.message(), u"Invalid version format: " + version);
        }
    }

    void checkForUpdate_data()
    {
        QTest::addColumn<QByteArray>("asset"); // empty: the asset is missing
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QString>("expected"); // empty: no update

        QTest::newRow("newer") << QByteArray("1.2.3") << 200 << QByteArray("1.2.4") << u"1.2.4"_qs;
        QTest::newRow("trailing line feed") << QByteArray("1.2.3\n") << 200 << QByteArray("1.3.0\n") << u"1.3.0"_qs;
        QTest::newRow("suffix equal") << QByteArray("1.2.3") << 200 << QByteArray("1.2.3-beta") << QString();
        QTest::newRow("older") << QByteArray("1.10.0") << 200 << QByteArray("1.9.9") << QString();
        // A malformed published version yields no update rather than an exception escaping
        // checkForUpdate.
        QTest::newRow("invalid published") << QByteArray("1.2.3") << 200 << QByteArray("1.2.3.4") << QString();
        QTest::newRow("not found") << QByteArray("1.2.3") << 404 << QByteArray("9.9.9") << QString();
        QTest::newRow("empty body") << QByteArray("1.2.3") << 200 << QByteArray(" \n") << QString();
        // With no asset, the published 0.0.1 still counts as newer than the installed version.
        QTest::newRow("asset missing") << QByteArray() << 200 << QByteArray("0.0.1") << u"0.0.1"_qs;
    }

    void checkForUpdate()
    {
        QFETCH(QByteArray, asset);
        QFETCH(int, status);
        QFETCH(QByteArray, published);
        QFETCH(QString, expected);

        test::OneFileHttpServer server;
        server.setReply(status, published);
        // missing.txt is never written, so the asset path exists in settings but the file does
        // not.
        const QString assetPath = asset.isEmpty() ? m_dir.filePath(u"missing.txt"_qs) : writeAsset(asset);
        VersionService::setSettings({server.baseUrl(), assetPath, 5s});

        const std::optional<QString> update = QCoro::waitFor(VersionService::checkForUpdate());
        // value_or maps "no update" to an empty string, matching the empty expected column.
        QCOMPARE(update.value_or(QString()), expected);
        // Exactly one request per check, always to the same file under the base URL, even for 404
        // and unusable bodies.
        QCOMPARE(server.requestedPaths(), QList<QByteArray>{"/app-version.txt"});
    }

    void hangingWebsiteGivesNoUpdateAfterTheLimit()
    {
        test::OneFileHttpServer server;
        server.setHang(true);
        VersionService::setSettings({server.baseUrl(), writeAsset("1.0.0"), 200ms});
        // The server never answers, so only the 200 ms limit ends the wait; one request was still
        // made.
        QVERIFY(!QCoro::waitFor(VersionService::checkForUpdate()));
        QCOMPARE(server.requestedPaths().size(), 1);
    }

    void anOversizedPageIsNotDownloaded()
    {
        test::OneFileHttpServer server;
        // 32 MiB of '1' characters: an all-digit body.
        const QByteArray page(32 * 1024 * 1024, '1');
        server.setReply(200, page);
        VersionService::setSettings({server.baseUrl(), writeAsset("1.0.0"), 60s});
        QVERIFY(!QCoro::waitFor(VersionService::checkForUpdate()));
        // Waits up to 30 s for the client to drop the connection instead of reading the page to
        // its end.
        QVERIFY(QTest::qWaitFor([&server] { return server.closedConnections() == 1; }, 30000));
        // Fewer bytes sent than the page holds shows the download was abandoned early; the count
        // is printed if the check fails.
        QVERIFY2(server.bytesSent() < page.size(), qPrintable(QString::number(server.bytesSent())));
    }

    void noWebsiteMeansNoRequest()
    {
        test::OneFileHttpServer server;
        VersionService::setSettings({QUrl(), writeAsset("1.0.0"), 5s});
        QVERIFY(!QCoro::waitFor(VersionService::checkForUpdate()));

        // Plain HTTP to another machine is refused without a connection attempt.
        VersionService::setSettings({QUrl(u"http://192.0.2.1"_qs), writeAsset("1.0.0"), 5s});
        QVERIFY(!QCoro::waitFor(VersionService::checkForUpdate()));
        // The empty base URL made no request to this server.
        QVERIFY(server.requestedPaths().isEmpty());
    }

    void shippedAssetIsReadable()
    {
        // Runs with the default settings restored by cleanup; comparing the version with itself
        // checks that it parses.
        const QString version = QCoro::waitFor(VersionService::getCurrentVersion());
        QVERIFY(!version.isEmpty());
        QCOMPARE(VersionService::compareVersions(version, version), 0);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
