// The lab itself: up gives the client's namespace and document, the network
// works as drawn, and down leaves nothing behind, also after a failed up.
#include "lab_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace halvex::test;

namespace {

// The result is "hx" plus what plus the pid modulo 10000, e.g. "lab" with pid 98765 gives
// "hxlab8765"; a different what keeps the two slots' labs apart.
QString labName(const char* what)
{
    return QStringLiteral("hx%1%2").arg(QLatin1String(what)).arg(::getpid() % 10000);
}

// A process counts as gone once /proc/<pid>/exe no longer exists; with an empty pids list only the
// namespaces, the lab directory and the client's /etc/netns folder are checked.
void verifyNothingLeft(const Lab& lab, const QStringList& pids)
{
    for (const QString& netns : existingNetns()) {
        QVERIFY2(!netns.startsWith(lab.name() + u'-'), qPrintable(netns));
    }
    QVERIFY(!QFileInfo::exists(lab.directory()));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/netns/") + lab.netns(QStringLiteral("client"))));
    for (const QString& pid : pids) {
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")), qPrintable(pid));
    }
}

} // namespace

class TestLab final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString reason = Lab::unavailableReason();
        if (!reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
    }

    // Besides the client namespace, up must produce a document holding a certificate, an API key,
    // the static host map, the exit nodes and the client's device name.
    void upGivesTheClientAndDownLeavesNothing()
    {
        Lab lab(labName("lab"));
        QVERIFY2(lab.up(), qPrintable(lab.lastOutput()));
        QCOMPARE(lab.clientNetns(), lab.netns(QStringLiteral("client")));
        QFile config(lab.clientConfig());
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray document = config.readAll();
        for (const char* part : {"-----BEGIN NEBULA CERTIFICATE-----",
                                 "tsrn_api_key:",
                                 "static_host_map:",
                                 "exit_nodes:",
                                 "tsrn_device_name: client"}) {
            QVERIFY2(document.contains(part), part);
        }
        QVERIFY(existingNetns().contains(lab.clientNetns()));

        // The peers reach the lighthouse over the overlay; the client sees
        // the lighthouse and alpha on the underlay, but not bravo.
        QCOMPARE(
            lab.inNetns(
                   QStringLiteral("alpha"),
                   {QStringLiteral("ping"), QStringLiteral("-c1"), QStringLiteral("-W5"), QStringLiteral("10.42.0.1")})
                .exitCode,
            0);
        QCOMPARE(
            lab.inNetns(
                   QStringLiteral("client"),
                   {QStringLiteral("ping"), QStringLiteral("-c1"), QStringLiteral("-W2"), QStringLiteral("192.0.2.11")})
                .exitCode,
            0);
        // bravo's underlay address must not answer from the client, which leaves the relay as the
        // client's only way to bravo.
        QVERIFY(
            lab.inNetns(
                   QStringLiteral("client"),
                   {QStringLiteral("ping"), QStringLiteral("-c1"), QStringLiteral("-W1"), QStringLiteral("192.0.2.12")})
                .exitCode != 0);

        // The pid files are read before down, because down removes the lab directory they live in.
        QStringList pids;
        for (const QFileInfo& file : QDir(lab.directory() + QStringLiteral("/pids")).entryInfoList(QDir::Files)) {
            QFile pidFile(file.filePath());
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            pids.append(QString::fromUtf8(pidFile.readAll()).trimmed());
        }
        QVERIFY(pids.size() >= 5);
        lab.down();
        verifyNothingLeft(lab, pids);
    }

    // The lab is never taken down explicitly here; its destructor runs at the end of the scope,
    // and no pids were collected, so only names and folders are checked.
    void aFailedUpLeavesNothing()
    {
        Lab lab(labName("fail"));
        QProcessEnvironment broken;
        // A directory that never answers: up fails halfway, after the
        // namespaces and nebula are there.
        broken.insert(QStringLiteral("LAB_HELPER"), QStringLiteral("/bin/false"));
        QVERIFY(!lab.up(broken));
        QVERIFY2(lab.lastOutput().contains(QLatin1String("device directory")), qPrintable(lab.lastOutput()));
        verifyNothingLeft(lab, {});
    }
};

QTEST_GUILESS_MAIN(TestLab)
#include "tst_lab.moc"
