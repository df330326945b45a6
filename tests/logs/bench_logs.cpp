// Cost of the merged log and of one service log refresh with a long service
// log. Run: build/dev/bin/bench_logs [-iterations N]
#include "logs/home_logs.h"

#include <QTest>

using namespace halvex;

namespace {

// The length of the long service log each benchmark starts from.
constexpr int serviceLineCount = 100000;

// Lines differ only in their time, one second apart from a fixed UTC midnight; firstSecond lets
// added lines go on from there, e.g. serviceText(10, 100000) comes after the first 100000.
QString serviceText(int lines, int firstSecond = 0)
{
    const QDateTime base(QDate(2026, 12, 16), QTime(0, 0), Qt::UTC);
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += u"time=\"" + base.addSecs(firstSecond + i).toString(Qt::ISODate) +
                u"\" level=info msg=\"Handshake message received\" certName=lh udpAddr=\"192.0.2.1:4242\" "
                u"vpnIp=198.51.100.1\n";
    }
    return text;
}

} // namespace

class BenchLogs final : public QObject
{
    Q_OBJECT

private slots:
    // Nothing changes between calls, so this times combined() on unchanged logs.
    void combinedLogsCached()
    {
        HomeLogs logs;
        logs.replaceServiceLog(serviceText(serviceLineCount));
        for (int i = 0; i < 1000; ++i) {
            logs.addAppLine(u"app line"_qs);
        }
        QStringList lines;
        QBENCHMARK
        {
            lines = logs.combined();
        }
        // The 100000 service lines plus the 1000 app lines.
        QCOMPARE(lines.size(), serviceLineCount + 1000);
    }

    // An app line arrived since the last redraw: the merge runs again.
    void combinedLogsAfterAppLine()
    {
        HomeLogs logs;
        logs.replaceServiceLog(serviceText(serviceLineCount));
        QStringList lines;
        QBENCHMARK
        {
            logs.addAppLine(u"app line"_qs);
            lines = logs.combined();
        }
    }

    // The same text every time, so each replace finds nothing new.
    void refreshUnchanged()
    {
        HomeLogs logs;
        const QString text = serviceText(serviceLineCount);
        logs.replaceServiceLog(text);
        QBENCHMARK
        {
            logs.replaceServiceLog(text);
        }
    }

    // Each round first goes back to the shorter text, which ServiceLog takes as a replacement,
    // then adds 10 lines, so both costs are timed together.
    void refreshWithTenNewLines()
    {
        const QString text = serviceText(serviceLineCount);
        const QString longer = text + serviceText(10, serviceLineCount);
        HomeLogs logs;
        QBENCHMARK
        {
            logs.replaceServiceLog(text);
            logs.replaceServiceLog(longer);
        }
    }

    // A new HomeLogs each round, so each replace starts from an empty log.
    void firstFetch()
    {
        const QString text = serviceText(serviceLineCount);
        QBENCHMARK
        {
            HomeLogs logs;
            logs.replaceServiceLog(text);
        }
    }
};

QTEST_GUILESS_MAIN(BenchLogs)
#include "bench_logs.moc"
