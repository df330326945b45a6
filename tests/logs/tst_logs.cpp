#include "logs/app_log.h"
#include "logs/home_logs.h"
#include "logs/log_merge.h"
#include "logs/log_timestamps.h"
#include "logs/service_log.h"

#include <QRandomGenerator>
#include <QTest>

using namespace halvex;

namespace {

// A service time field for a local date and time, written with its offset so
// the test does not depend on the machine's zone.
QString serviceTime(const QDateTime& local)
{
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString serviceLine(const QDateTime& local, const QString& message)
{
    return u"time=\"" + serviceTime(local) + u"\" level=info msg=\"" + message + u'"';
}

QString appLine(const QTime& time, const QString& message)
{
    return AppLog::stamp(time, message);
}

} // namespace

class TestLogs final : public QObject
{
    Q_OBJECT

private slots:
    void lineTimestamp_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDateTime>("expected");

        const QDateTime utc(QDate(2026, 12, 16), QTime(9, 24, 2), Qt::UTC);
        QTest::newRow("utc") << u"time=\"2026-12-16T09:24:02Z\" level=info msg=x"_qs << utc;
        QTest::newRow("offset") << u"time=\"2026-12-16T10:24:02+01:00\" level=info"_qs << utc;
        QTest::newRow("milliseconds") << u"time=\"2026-12-16T09:24:02.250Z\""_qs << utc.addMSecs(250);
        QTest::newRow("nanoseconds") << u"time=\"2026-12-16T09:24:02.250000000Z\""_qs << utc.addMSecs(250);
        QTest::newRow("empty quotes then a field") << u"time=\"\" x time=\"2026-12-16T09:24:02Z\""_qs << utc;
        QTest::newRow("no field") << u"level=info msg=\"no time here\""_qs << QDateTime();
        QTest::newRow("empty quotes only") << u"time=\"\" level=info"_qs << QDateTime();
        QTest::newRow("a word") << u"time=\"yesterday\" level=info"_qs << QDateTime();
        QTest::newRow("unterminated") << u"time=\"2026-12-16T09:24:02Z level=info"_qs << QDateTime();
    }

    void lineTimestamp()
    {
        QFETCH(QString, line);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(line);
        QCOMPARE(stamp.has_value(), expected.isValid());
        if (stamp) {
            QCOMPARE(stamp->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        }
    }

    void parseLogTimestampDatesAppLinesToday()
    {
        const QDate today(2026, 12, 17);
        const std::optional<QDateTime> app = LogTimestamps::parseLogTimestamp(u"[23:59:58] Connecting", today);
        QVERIFY(app);
        QCOMPARE(*app, QDateTime(today, QTime(23, 59, 58)));

        // A time field wins over the prefix, and one that does not parse
        // leaves the line without a timestamp.
        const QDateTime local(QDate(2026, 12, 16), QTime(8, 0));
        QCOMPARE(LogTimestamps::parseLogTimestamp(QString(u"[23:59:58] " + serviceLine(local, u"x"_qs)), today)
                     ->toMSecsSinceEpoch(),
                 local.toMSecsSinceEpoch());
        QVERIFY(!LogTimestamps::parseLogTimestamp(u"[23:59:58] time=\"soon\"", today));
        QVERIFY(!LogTimestamps::parseLogTimestamp(u"[99:00:00] bad hour", today));
        QVERIFY(!LogTimestamps::parseLogTimestamp(u" [10:00:00] not at the start", today));
    }

    void appLogStampsAndCaps()
    {
        QTime now(7, 5, 9);
        AppLog log([&now] { return now; }, 3);
        QCOMPARE(log.add(u"first"_qs).line, u"[07:05:09] first"_qs);
        now = QTime(23, 0, 0);
        log.add(u"second"_qs);
        log.add(u"third"_qs);
        const AppLog::Added fourth = log.add(u"fourth"_qs);
        QVERIFY(fourth.droppedOldest);
        QCOMPARE(log.lines(), (QStringList{u"[23:00:00] second"_qs, u"[23:00:00] third"_qs, u"[23:00:00] fourth"_qs}));
    }

    void appLogDefaultCapacityIsAThousand()
    {
        HomeLogs logs;
        for (int i = 0; i < 1001; ++i) {
            logs.addAppLine(QString::number(i));
        }
        QCOMPARE(logs.appLines().size(), 1000);
        QVERIFY(logs.appLines().first().endsWith(u"] 1"));
        QVERIFY(logs.appLines().last().endsWith(u"] 1000"));
        QCOMPARE(logs.combined().size(), 1000);
        QVERIFY(logs.combined().first().endsWith(u"] 1"));
    }

    void serviceLogReplacement_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("firstChanged"); // -1: unchanged
        QTest::addColumn<QStringList>("after");

        const QStringList ab{u"a"_qs, u"b"_qs};
        QTest::newRow("empty text keeps lines") << ab << QString() << -1 << ab;
        QTest::newRow("only blanks empties the log") << ab << u"\n  \n\t\n"_qs << 0 << QStringList();
        QTest::newRow("same lines") << ab << u"a\n\nb\n"_qs << -1 << ab;
        QTest::newRow("appended") << ab << u"a\nb\nc"_qs << 2 << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
        QTest::newRow("cut at the end") << ab << u"a"_qs << 1 << QStringList{u"a"_qs};
        QTest::newRow("replaced") << ab << u"x\nb"_qs << 0 << QStringList{u"x"_qs, u"b"_qs};
        QTest::newRow("not trimmed") << QStringList() << u"  a \r\n"_qs << 0 << QStringList{u"  a \r"_qs};
    }

    void serviceLogReplacement()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, text);
        QFETCH(int, firstChanged);
        QFETCH(QStringList, after);

        ServiceLog log;
        if (!before.isEmpty()) {
            QVERIFY(log.replace(before.join(u'\n')));
        }
        const std::optional<qsizetype> changed = log.replace(text);
        QCOMPARE(changed.has_value(), firstChanged >= 0);
        if (changed) {
            QCOMPARE(*changed, firstChanged);
        }
        QCOMPARE(log.lines(), after);
    }

    void mergeOrder_data()
    {
        QTest::addColumn<QStringList>("service");
        QTest::addColumn<QStringList>("app");
        QTest::addColumn<QStringList>("expected");

        const QDate today = QDate(2026, 12, 17);
        const QDateTime nine(today, QTime(9, 0, 0));
        const QString s900 = serviceLine(nine, u"s900"_qs);
        const QString s905 = serviceLine(nine.addSecs(5), u"s905"_qs);
        const QString noTime = u"level=info msg=\"no time\""_qs;
        const QString a902 = appLine(QTime(9, 0, 2), u"a902"_qs);
        const QString a900 = appLine(QTime(9, 0, 0), u"a900"_qs);

        QTest::newRow("interleaved") << QStringList{s900, s905} << QStringList{a902} << QStringList{s900, a902, s905};
        QTest::newRow("same second: service first")
            << QStringList{s900} << QStringList{a900} << QStringList{s900, a900};
        QTest::newRow("untimed service line follows its predecessor")
            << QStringList{s900, noTime, s905} << QStringList{a902} << QStringList{s900, noTime, a902, s905};
        QTest::newRow("untimed first service line goes first")
            << QStringList{noTime, s905} << QStringList{a900} << QStringList{noTime, a900, s905};
        QTest::newRow("unparsable time counts as none")
            << QStringList{s900, u"time=\"later\" msg=x"_qs} << QStringList{a902}
            << QStringList{s900, u"time=\"later\" msg=x"_qs, a902};
        QTest::newRow("service out of order is sorted, ties keep order")
            << QStringList{s905, s900, serviceLine(nine, u"s900b"_qs)} << QStringList()
            << QStringList{s900, serviceLine(nine, u"s900b"_qs), s905};

        // Written shortly before midnight, merged after it: dated today, so it
        // sorts after the new day's service lines.
        const QString lateApp = appLine(QTime(23, 59, 58), u"late"_qs);
        const QString newDay = serviceLine(QDateTime(today, QTime(0, 0, 1)), u"new day"_qs);
        QTest::newRow("app line from before midnight")
            << QStringList{newDay} << QStringList{lateApp} << QStringList{newDay, lateApp};

        // An app line that carries a service line keeps that line's time.
        const QString forwarded = appLine(QTime(9, 0, 9), serviceLine(nine.addSecs(1), u"fwd"_qs));
        QTest::newRow("app line with a time field")
            << QStringList{s900, s905} << QStringList{forwarded} << QStringList{s900, forwarded, s905};
    }

    void mergeOrder()
    {
        QFETCH(QStringList, service);
        QFETCH(QStringList, app);
        QFETCH(QStringList, expected);

        LogMerge merge;
        merge.setServiceLines(service);
        for (const QString& line : app) {
            merge.appendAppLine(line);
        }
        QCOMPARE(merge.combined(QDate(2026, 12, 17)), expected);
    }

    // The incremental path must give what a fresh merge of the same lines gives.
    void incrementalMergeMatchesAFreshOne()
    {
        QRandomGenerator random(42);
        const QDateTime base(QDate(2026, 12, 17), QTime(9, 0));
        HomeLogs logs(
            {}, [] { return QDate(2026, 12, 17); }, 50);
        QStringList serviceLines;
        for (int round = 0; round < 40; ++round) {
            const int action = random.bounded(4);
            if (action == 0 && !serviceLines.isEmpty()) {
                serviceLines.resize(random.bounded(serviceLines.size()));
            }
            const int added = random.bounded(1, 20);
            for (int i = 0; i < added; ++i) {
                const int shape = random.bounded(10);
                const QDateTime at = base.addSecs(random.bounded(600));
                serviceLines.append(shape == 0 ? u"msg=untimed"_qs : serviceLine(at, QString::number(round)));
            }
            logs.replaceServiceLog(serviceLines.join(u'\n'));
            logs.addAppLine(u"round "_qs + QString::number(round));

            LogMerge fresh;
            fresh.setServiceLines(logs.serviceLines());
            for (const QString& line : logs.appLines()) {
                fresh.appendAppLine(line);
            }
            QCOMPARE(logs.combined(), fresh.combined(QDate(2026, 12, 17)));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogs)
#include "tst_logs.moc"
