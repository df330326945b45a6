/*
 * Checks the log pieces behind the Home screen's Logs tab: reading times from service lines and
 * app prefixes, block-stored log text, search, the capped app log, the service log's two update
 * paths, and the merged order. Helpers write service lines with an explicit offset and app lines
 * with AppLog's own stamp. NumberedLog plays the service's side of numbered requests, answering a
 * cursor the way the service does. Many tests hold a fast or incremental path against a plain
 * reference computed from the same lines: lineMSecs against lineTimestamp, LogSearch against
 * LogFilter::passes, numbered updates against a whole replace, and HomeLogs against a fresh
 * LogMerge.
 */
#include "logs/app_log.h"
#include "logs/home_logs.h"
#include "logs/log_merge.h"
#include "logs/log_search.h"
#include "logs/log_text.h"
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
    // For 08:00 local time in a zone at UTC+1 this gives "2026-12-16T08:00:00+01:00", which reads
    // back as the same instant on any machine.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString serviceLine(const QDateTime& local, const QString& message)
{
    return u"time=\"" + serviceTime(local) + u"\" level=info msg=\"" + message + u'"';
}

// The "[hh:mm:ss] " prefix comes from AppLog::stamp, so these lines have the same shape as the
// ones the app log writes.
QString appLine(const QTime& time, const QString& message)
{
    return AppLog::stamp(time, message);
}

// A service log that numbers its lines, as our service does, answering a
// cursor the way it does.
struct NumberedLog
{
    // Held lines, oldest first; their numbers run from next - lines.size() up to next - 1.
    QStringList lines;
    // The number the next appended line gets; it starts at 1 and goes back to 1 on restart.
    qint64 next = 1;
    // Most lines held; append drops the oldest beyond this, as the service does at its cap.
    qsizetype cap = 1000;
    // Names the current log; restart changes it, so a cursor from before the restart no longer
    // continues.
    QString name = u"log-0"_qs;
    int restarts = 0;

    // next advances even when the line is then dropped at the cap, so each number stays tied to
    // one line.
    void append(const QString& line)
    {
        lines.append(line);
        ++next;
        while (lines.size() > cap) {
            lines.removeFirst();
        }
    }
    void restart()
    {
        lines.clear();
        next = 1;
        name = u"log-"_qs + QString::number(++restarts);
    }
    QByteArray text() const
    {
        QString joined;
        for (const QString& line : lines) {
            joined += line + u'\n';
        }
        return joined.toUtf8();
    }
    ServiceLogUpdate after(const std::optional<ServiceLogCursor>& cursor) const
    {
        const qint64 first = next - lines.size();
        const bool continues = cursor && cursor->log == name && cursor->after >= first - 1 && cursor->after < next;
        const qint64 from = continues ? cursor->after + 1 : first;
        QString text;
        for (qint64 number = from; number < next; ++number) {
            text += lines.at(number - first) + u'\n';
        }
        return ServiceLogUpdate{text.toUtf8(), ServiceLogSequence{name, first, next, from}};
    }
};

} // namespace

class TestLogs final : public QObject
{
    Q_OBJECT

private slots:
    void lineTimestamp_data()
    {
        // An invalid expected QDateTime in a row means the line has no timestamp.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QDateTime>("expected");

        const QDateTime utc(QDate(2026, 12, 16), QTime(9, 24, 2), Qt::UTC);
        QTest::newRow("utc") << u"time=\"2026-12-16T09:24:02Z\" level=info msg=x"_qs << utc;
        QTest::newRow("offset") << u"time=\"2026-12-16T10:24:02+01:00\" level=info"_qs << utc;
        QTest::newRow("milliseconds") << u"time=\"2026-12-16T09:24:02.250Z\""_qs << utc.addMSecs(250);
        QTest::newRow("nanoseconds") << u"time=\"2026-12-16T09:24:02.250000000Z\""_qs << utc.addMSecs(250);
        // A time field with empty quotes is passed over and a later field on the same line is
        // read.
        QTest::newRow("empty quotes then a field") << u"time=\"\" x time=\"2026-12-16T09:24:02Z\""_qs << utc;
        QTest::newRow("no field") << u"level=info msg=\"no time here\""_qs << QDateTime();
        QTest::newRow("empty quotes only") << u"time=\"\" level=info"_qs << QDateTime();
        QTest::newRow("a word") << u"time=\"yesterday\" level=info"_qs << QDateTime();
        // The closing quote is missing, so no value can be cut out.
        QTest::newRow("unterminated") << u"time=\"2026-12-16T09:24:02Z level=info"_qs << QDateTime();
    }

    void lineTimestamp()
    {
        QFETCH(QString, line);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(line);
        // Compared as milliseconds since the epoch, so a UTC result and an offset one for the same
        // instant are equal.
        QCOMPARE(stamp.has_value(), expected.isValid());
        if (stamp) {
            QCOMPARE(stamp->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        }
    }

    void parseLogTimestampDatesAppLinesToday()
    {
        // today is passed in, so the app prefix gets a fixed date and the test does not depend on
        // the clock.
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
        // The prefix has to be a valid time of day, and it must stand at the very start of the
        // line.
        QVERIFY(!LogTimestamps::parseLogTimestamp(u"[99:00:00] bad hour", today));
        QVERIFY(!LogTimestamps::parseLogTimestamp(u" [10:00:00] not at the start", today));
    }

    // The byte-level reading of a time field gives what Qt's reading gives.
    void lineMSecsAgreesWithQt_data()
    {
        QTest::addColumn<QString>("value");
        // Fractions of one to ten digits, including digits beyond milliseconds, offsets either
        // side of UTC, impossible dates and times, broken separators, a time before 1970 and a
        // plain word; each row only has to agree with Qt, valid or not.
        const char* values[] = {
            "2026-12-16T09:24:02Z",
            "2026-12-16T09:24:02.5Z",
            "2026-12-16T09:24:02.25Z",
            "2026-12-16T09:24:02.250Z",
            "2026-12-16T09:24:02.123456Z",
            "2026-12-16T09:24:02.123500Z",
            "2026-12-16T09:24:02.123499999Z",
            "2026-12-16T09:24:02.999600Z",
            "2026-12-16T09:24:02.9999999999Z",
            "2026-12-16T10:24:02+01:00",
            "2026-12-16T04:24:02-05:30",
            "2024-02-29T23:59:59.999Z",
            "2023-02-29T10:00:00Z",
            "2026-13-01T10:00:00Z",
            "2026-12-16T24:00:00Z",
            "2026-12-16T09:24:60Z",
            "2026-12-16 09:24:02Z",
            "2026-12-16T09:24:02",
            "2026-12-16T09:24:02.Z",
            "2026-12-16T09:24:02+1:00",
            "1969-12-31T23:59:59.5Z",
            "yesterday",
        };
        for (const char* value : values) {
            QTest::newRow(value) << QString::fromLatin1(value);
        }
    }

    void lineMSecsAgreesWithQt()
    {
        QFETCH(QString, value);
        const QString line = u"time=\"" + value + u"\" level=info msg=x";
        const std::optional<QDateTime> reference = LogTimestamps::lineTimestamp(line);
        // lineMSecs reads UTF-8 bytes, so the same line is encoded before it is read.
        const std::optional<qint64> quick = LogTimestamps::lineMSecs(line.toUtf8());
        QCOMPARE(quick.has_value(), reference.has_value());
        if (quick) {
            QCOMPARE(*quick, reference->toMSecsSinceEpoch());
        }
    }

    // Lines kept in blocks: a copy stays as it was while the original grows
    // and loses its oldest lines, block boundaries included.
    void logTextCopiesStayAsTheyWere()
    {
        // 1000 lines of about 304 characters each fill more than one stretch (checked below), so
        // the copy, the append and the removal all cross block boundaries.
        LogText text;
        const QString longLine = QString(300, u'x');
        for (int i = 0; i < 1000; ++i) {
            const QString line = QString::number(i) + u' ' + longLine;
            text.append(QStringView(line));
        }
        QVERIFY(text.stretches().size() > 1);
        // Taken before the original changes; it must still show all 1000 lines afterwards.
        const LogText copy = text;
        text.append(QStringView(u"new"));
        text.removeFirst(400);
        QCOMPARE(copy.size(), 1000);
        QVERIFY(copy.line(999).startsWith(u"999 "));
        // 1000 - 400 + 1 = 601 lines: "400 ..." first and "new" at index 600.
        QCOMPARE(text.size(), 601);
        QVERIFY(text.line(0).startsWith(u"400 "));
        QCOMPARE(text.line(600), u"new"_qs);

        // Every stretch starts where the one before ended, line by line.
        qsizetype next = 10;
        for (const LogText::Stretch& stretch : text.stretches(10)) {
            QCOMPARE(stretch.firstLine, next);
            QCOMPARE(stretch.text.sliced(stretch.lineStart(0)).first(text.utf8(next).size()), text.utf8(next));
            next += stretch.lineCount;
        }
        // The stretches end exactly at the last line, so no line is skipped or counted twice.
        QCOMPARE(next, text.size());
    }

    // The one-pass search over the text gives exactly the filter rule, line
    // by line, beyond ASCII too (U+212A KELVIN SIGN folds to k).
    void searchAgreesWithTheFilterRule_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("search");

        const QStringList searches{QString(),
                                   u"k"_qs,
                                   u"HANDSHAKE"_qs,
                                   u"vpnIp=198.51.100.17"_qs,
                                   u"\u212A"_qs,
                                   u"\u00E9t\u00E9"_qs,
                                   u"line 1"_qs,
                                   u"=\""_qs,
                                   u"no such text"_qs};
        // Levels 0 to 3 are cast to LogLevel.
        for (int level = 0; level < 4; ++level) {
            for (const QString& search : searches) {
                QTest::addRow("level %d, \"%s\"", level, qPrintable(search)) << level << search;
            }
        }
    }

    void searchAgreesWithTheFilterRule()
    {
        QFETCH(int, level);
        QFETCH(QString, search);
        // Built once and shared by all rows.
        static const QStringList lines = [] {
            // Upper and mixed case level names test that the level is read without regard to case.
            const char* levels[] = {"info", "debug", "warn", "error", "INFO", "Warn"};
            QStringList made;
            for (int i = 0; i < 3000; ++i) {
                QString line = u"time=\"2026-12-16T09:24:02Z\" level=" + QString::fromLatin1(levels[i % 6]) +
                               u" msg=\"Handshake message received\" line " + QString::number(i) +
                               u" vpnIp=198.51.100." + QString::number(i % 250);
                // Every 97th line gets non-ASCII text in upper case, which the lower-case search
                // must find by folding.
                if (i % 97 == 0) {
                    line += u" \u212A \u00C9T\u00C9";
                }
                if (i % 10 == 9) {
                    line = u"[09:24:01] app line " + QString::number(i);
                }
                made.append(line);
            }
            // The quoted message holds "level=debug" while the line's own level field is info.
            made.append(u"level=info msg=\"relayed level=debug\""_qs);
            made.append(QString());
            return made;
        }();
        const LogFilter filter(static_cast<LogLevel>(level), search);
        const LogText text = LogText::fromLines(lines);
        std::vector<qsizetype> expected;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (filter.passes(lines.at(i))) {
                expected.push_back(i);
            }
        }
        // The one pass must give exactly the indices that pass the filter one by one, in order.
        QCOMPARE(LogSearch(filter).matchingLines(text), expected);
    }

    void appLogStampsAndCaps()
    {
        QTime now(7, 5, 9);
        // The clock reads now, so changing now changes the stamp of later lines; 3 is the
        // capacity.
        AppLog log([&now] { return now; }, 3);
        QCOMPARE(log.add(u"first"_qs).line, u"[07:05:09] first"_qs);
        now = QTime(23, 0, 0);
        log.add(u"second"_qs);
        log.add(u"third"_qs);
        const AppLog::Added fourth = log.add(u"fourth"_qs);
        // A fourth line over a capacity of 3 drops "first" and says so.
        QVERIFY(fourth.droppedOldest);
        QCOMPARE(log.lines(), (QStringList{u"[23:00:00] second"_qs, u"[23:00:00] third"_qs, u"[23:00:00] fourth"_qs}));
    }

    void appLogDefaultCapacityIsAThousand()
    {
        HomeLogs logs;
        // 1001 lines into a default HomeLogs: "0" is dropped, leaving "1" to "1000".
        for (int i = 0; i < 1001; ++i) {
            logs.addAppLine(QString::number(i));
        }
        QCOMPARE(logs.appLines().size(), 1000);
        QVERIFY(logs.appLines().first().endsWith(u"] 1"));
        QVERIFY(logs.appLines().last().endsWith(u"] 1000"));
        // With no service lines the combined log is the app lines alone.
        QCOMPARE(logs.combined().size(), 1000);
        QVERIFY(logs.combined().first().endsWith(u"] 1"));
    }

    void serviceLogReplacement_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("change"); // "", "appended", "dropped+appended", "replaced"
        QTest::addColumn<QStringList>("after");

        const QStringList ab{u"a"_qs, u"b"_qs};
        // Empty text leaves the held lines alone, while text of only blank lines empties the log.
        QTest::newRow("empty text keeps lines") << ab << QString() << QString() << ab;
        QTest::newRow("only blanks empties the log") << ab << u"\n  \n\t\n"_qs << u"replaced"_qs << QStringList();
        QTest::newRow("same lines") << ab << u"a\nb\n"_qs << QString() << ab;
        // Blank lines are skipped, so "a", blank, "b" equals what is held.
        QTest::newRow("same lines, blank ones between") << ab << u"a\n\nb\n"_qs << QString() << ab;
        QTest::newRow("appended") << ab << u"a\nb\nc"_qs << u"appended"_qs << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
        QTest::newRow("oldest dropped, one appended")
            << QStringList{u"a"_qs, u"b"_qs, u"c"_qs} << u"b\nc\nd\n"_qs << u"dropped+appended"_qs
            << QStringList{u"b"_qs, u"c"_qs, u"d"_qs};
        // Before x b x c, new x c d: the overlap is the final "x c", not the first x, which is
        // followed by b; two dropped, d appended.
        QTest::newRow("repeated line is not taken for the continuation")
            << QStringList{u"x"_qs, u"b"_qs, u"x"_qs, u"c"_qs} << u"x\nc\nd"_qs << u"dropped+appended"_qs
            << QStringList{u"x"_qs, u"c"_qs, u"d"_qs};
        // The new text is shorter and is no continuation, so it counts as a replacement.
        QTest::newRow("cut at the end") << ab << u"a"_qs << u"replaced"_qs << QStringList{u"a"_qs};
        QTest::newRow("replaced") << ab << u"x\nb"_qs << u"replaced"_qs << QStringList{u"x"_qs, u"b"_qs};
        // Only '\n' splits lines; spaces and the '\r' stay in the line.
        QTest::newRow("not trimmed") << QStringList() << u"  a \r\n"_qs << u"appended"_qs << QStringList{u"  a \r"_qs};
        QTest::newRow("beyond ASCII") << ab << u"a\nb\nK\u212A \u00E9t\u00E9"_qs << u"appended"_qs
                                      << QStringList{u"a"_qs, u"b"_qs, u"K\u212A \u00E9t\u00E9"_qs};
    }

    void serviceLogReplacement()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QStringList, after);

        ServiceLog log;
        if (!before.isEmpty()) {
            // Setting the start state must itself be a change, or the row would test nothing.
            QVERIFY(log.replace(before.join(u'\n')).changed());
        }
        const qint64 firstBefore = log.firstPosition();
        const qint64 rangeBefore = log.rangeStart();
        const ServiceLog::Change changed = log.replace(text);
        QString kind;
        // replaced is checked first, so a replacement is named as such whatever its dropped and
        // appended counts.
        if (changed.replaced) {
            kind = u"replaced"_qs;
        } else if (changed.dropped > 0) {
            kind = u"dropped+appended"_qs;
        } else if (changed.appended > 0) {
            kind = u"appended"_qs;
        }
        QCOMPARE(kind, change);
        QCOMPARE(log.lines().toStringList(), after);
        // Lines that stay keep their positions; a replacement starts anew.
        if (changed.replaced) {
            // Example: a b c then b c d drops one line, so firstPosition rises by 1 and rangeStart
            // stays.
            QVERIFY(log.rangeStart() > rangeBefore);
        } else {
            QCOMPARE(log.rangeStart(), rangeBefore);
            QCOMPARE(log.firstPosition(), firstBefore + changed.dropped);
        }
    }

    // The service numbers its lines: whatever way the app's copy followed it
    // (lines appended, the oldest dropped at the service's cap, the service
    // restarting with a fresh log whose numbers start again), asking for the
    // lines after the ones held ends with the lines a whole fetch gives.
    void numberedUpdatesEndAsAWholeFetch_data()
    {
        QTest::addColumn<QStringList>("steps");

        // Steps: "+N" appends N lines, "cap N" keeps N, "restart" starts a
        // fresh log, "fetch" asks for the lines after the ones held.
        QTest::newRow("lines appended") << QStringList{u"+3"_qs, u"fetch"_qs, u"+2"_qs, u"fetch"_qs, u"fetch"_qs};
        QTest::newRow("trimmed at the cap")
            << QStringList{u"cap 5"_qs, u"+4"_qs, u"fetch"_qs, u"+3"_qs, u"fetch"_qs, u"+1"_qs, u"fetch"_qs};
        QTest::newRow("trimmed past what is held")
            << QStringList{u"cap 3"_qs, u"+2"_qs, u"fetch"_qs, u"+10"_qs, u"fetch"_qs};
        QTest::newRow("restart with a shorter log")
            << QStringList{u"+6"_qs, u"fetch"_qs, u"restart"_qs, u"+2"_qs, u"fetch"_qs, u"+1"_qs, u"fetch"_qs};
        // The new log's next, 6, passes the old cursor's 3, so only the changed name shows the
        // restart.
        QTest::newRow("restart that catches up the numbers")
            << QStringList{u"+3"_qs, u"fetch"_qs, u"restart"_qs, u"+5"_qs, u"fetch"_qs};
        // The fetch right after the restart gets an empty answer with first and next both 1.
        QTest::newRow("restart with an empty log")
            << QStringList{u"+3"_qs, u"fetch"_qs, u"restart"_qs, u"fetch"_qs, u"+1"_qs, u"fetch"_qs};
    }

    void numberedUpdatesEndAsAWholeFetch()
    {
        QFETCH(QStringList, steps);
        NumberedLog service;
        ServiceLog numbered;
        ServiceLog whole;
        int written = 0;
        for (const QString& step : steps) {
            if (step.startsWith(u'+')) {
                for (int i = step.mid(1).toInt(); i > 0; --i) {
                    service.append(u"time=\"2026-12-16T09:24:02Z\" level=info msg=\"line "_qs +
                                   QString::number(++written) + u'"');
                }
            } else if (step.startsWith(u"cap ")) {
                service.cap = step.mid(4).toInt();
            } else if (step == u"restart") {
                service.restart();
            } else {
                // The cursor comes from the numbered copy's own state; the reference takes the
                // service's whole text each time.
                const ServiceLog::Change change = numbered.apply(service.after(numbered.cursor()));
                // Every step in these rows fits what is held, so none may ask for a fetch.
                QVERIFY(!change.needsFetch);
                const QByteArray wholeText = service.text();
                whole.replace(QByteArrayView(wholeText));
                QCOMPARE(numbered.lines().toStringList(), whole.lines().toStringList());
            }
        }
    }

    // Answers that do not fit what is held ask for a fetch and change nothing;
    // old answers that arrive late change nothing either.
    void numberedUpdatesThatDoNotFit()
    {
        NumberedLog service;
        for (int i = 0; i < 4; ++i) {
            service.append(u"line "_qs + QString::number(i));
        }
        ServiceLog log;
        // Without a cursor the answer is all four lines, numbered 1 to 4.
        QVERIFY(log.apply(service.after(std::nullopt)).changed());
        QCOMPARE(log.size(), 4);
        const ServiceLogUpdate early = service.after(ServiceLogCursor{service.name, 2});
        service.append(u"line 4"_qs);
        // The cursor is at 4, so only the new line, number 5, is sent.
        QVERIFY(log.apply(service.after(log.cursor())).appended == 1);

        // An answer from before the last one.
        QVERIFY(!log.apply(early).changed());
        // A gap: lines 7 and 8 of a log whose 6th the app never saw.
        service.append(u"line 5"_qs);
        service.append(u"line 6"_qs);
        service.append(u"line 7"_qs);
        ServiceLogUpdate gap = service.after(ServiceLogCursor{service.name, 6});
        const ServiceLog::Change change = log.apply(gap);
        QVERIFY(change.needsFetch);
        QVERIFY(!change.changed());
        // Still the five lines held before the gap.
        QCOMPARE(log.size(), 5);

        // Numbered lines are never blank: a service that sends one is read
        // the plain way from then on.
        ServiceLogUpdate blank = service.after(std::nullopt);
        // The blank line is counted in next as if it had a number.
        blank.text += "   \n";
        blank.sequence->next += 1;
        log.apply(blank);
        QVERIFY(!log.cursor());
        // The eight lines are kept, the blank is not, and the cursor is gone.
        QCOMPARE(log.size(), 8);
    }

    void mergeOrder_data()
    {
        QTest::addColumn<QStringList>("service");
        QTest::addColumn<QStringList>("app");
        QTest::addColumn<QStringList>("expected");

        // The date given to combined below, used for the app lines.
        const QDate today = QDate(2026, 12, 17);
        const QDateTime nine(today, QTime(9, 0, 0));
        const QString s900 = serviceLine(nine, u"s900"_qs);
        const QString s905 = serviceLine(nine.addSecs(5), u"s905"_qs);
        const QString noTime = u"level=info msg=\"no time\""_qs;
        const QString a902 = appLine(QTime(9, 0, 2), u"a902"_qs);
        const QString a900 = appLine(QTime(9, 0, 0), u"a900"_qs);

        // a902 at 9:00:02 falls between the service lines at 9:00:00 and 9:00:05.
        QTest::newRow("interleaved") << QStringList{s900, s905} << QStringList{a902} << QStringList{s900, a902, s905};
        QTest::newRow("same second: service first")
            << QStringList{s900} << QStringList{a900} << QStringList{s900, a900};
        // An untimed line takes its predecessor's place, so it stays right after s900 and before
        // a902.
        QTest::newRow("untimed service line follows its predecessor")
            << QStringList{s900, noTime, s905} << QStringList{a902} << QStringList{s900, noTime, a902, s905};
        QTest::newRow("untimed first service line goes first")
            << QStringList{noTime, s905} << QStringList{a900} << QStringList{noTime, a900, s905};
        // "later" does not parse, so the line is untimed and stays after s900, before a902.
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
        QCOMPARE(merge.combined(QDate(2026, 12, 17)).toStringList(), expected);
    }

    // The incremental path must give what a fresh merge of the same lines gives.
    void incrementalMergeMatchesAFreshOne()
    {
        // A fixed seed, so the 40 rounds are the same on every run.
        QRandomGenerator random(42);
        const QDateTime base(QDate(2026, 12, 17), QTime(9, 0));
        HomeLogs logs(
            {}, [] { return QDate(2026, 12, 17); }, 50);
        QStringList serviceLines;
        for (int round = 0; round < 40; ++round) {
            const int action = random.bounded(4);
            // About one round in four, when there are lines, cuts the service log to a shorter
            // random length, so updates other than appends are taken too.
            if (action == 0 && !serviceLines.isEmpty()) {
                serviceLines.resize(random.bounded(serviceLines.size()));
            }
            const int added = random.bounded(1, 20);
            for (int i = 0; i < added; ++i) {
                const int shape = random.bounded(10);
                const QDateTime at = base.addSecs(random.bounded(600));
                // One added line in ten has no time; the rest get random times within ten minutes,
                // so service lines arrive out of order.
                serviceLines.append(shape == 0 ? u"msg=untimed"_qs : serviceLine(at, QString::number(round)));
            }
            logs.replaceServiceLog(serviceLines.join(u'\n'));
            logs.addAppLine(u"round "_qs + QString::number(round));

            LogMerge fresh;
            fresh.setServiceLines(logs.serviceLines());
            for (const QString& line : logs.appLines()) {
                fresh.appendAppLine(line);
            }
            // Each round checks the incremental result against a merge rebuilt from the same
            // service and app lines.
            QCOMPARE(logs.combined(), fresh.combined(QDate(2026, 12, 17)).toStringList());
        }
    }
};

QTEST_GUILESS_MAIN(TestLogs)
#include "tst_logs.moc"
