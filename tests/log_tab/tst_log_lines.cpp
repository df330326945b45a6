// The rules behind the log view: which lines a level and a search keep, their
// colours and highlighted keys, the count line, wrapping, and the line model
// that takes new lines row by row and filters off the main thread.
#include "logs/home_logs.h"
#include "logs/log_filter.h"
#include "logs/log_search.h"

#include "screens/logs/log_line_delegate.h"
#include "screens/logs/log_line_diff.h"
#include "screens/logs/log_line_filter.h"
#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_style.h"
#include "screens/logs/log_line_wrap.h"

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace halvex;

// The data-driven rows put LogLevel values into columns, so it must be a metatype.
Q_DECLARE_METATYPE(halvex::LogLevel)

namespace {

using Runs = QList<LogLineStyle::Run>;

// A service line for a given second of a fixed minute; the message is wrapped in quotes.
QString serviceLine(int second, const QString& level, const QString& message)
{
    return u"time=\"2026-12-16T09:24:" + QString::number(second).rightJustified(2, u'0') + u"Z\" level=" + level +
           u" msg=\"" + message + u'"';
}

// A fixed day, so nothing depends on the machine's date.
const QDate logDay(2026, 12, 16);

// A service line written at a local time of the day the logs are dated.
QString localServiceLine(const QTime& time, const QString& level, const QString& message)
{
    // Converting to a fixed offset equal to the local one keeps the wall time and makes the ISO
    // text end with that offset. The parsed line then falls at the same local time in any time
    // zone.
    const QDateTime local(logDay, time);
    return u"time=\"" + local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate) + u"\" level=" + level +
           u" msg=\"" + message + u'"';
}

// The two logs as the controller keeps them, on a fixed day and clock.
struct Logs
{
    // HomeLogs reads its clock through this member, so addApp sets it to stamp each app line.
    QTime now = QTime(9, 24, 0);
    QStringList service;
    // The last argument caps the app log; newLinesKeepUnchangedRows relies on it holding 50 lines.
    HomeLogs logs{[this] { return now; }, [] { return logDay; }, 50};

    void addService(const QString& line)
    {
        service.append(line);
        // The whole service log is replaced every time, joined from all lines kept so far.
        logs.replaceServiceLog(service.join(u'\n'));
    }
    void setService(const QStringList& lines)
    {
        service = lines;
        logs.replaceServiceLog(service.join(u'\n'));
    }
    void addApp(const QTime& at, const QString& message)
    {
        now = at;
        logs.addAppLine(message);
    }
    CombinedLog combined() const { return logs.combinedLog(); }
    QStringList lines() const { return logs.combined(); }
};

// Stands for a list of lines by ids: equal texts, equal ids.
std::vector<quint64> ids(const QStringList& lines)
{
    QHash<QString, quint64> known;
    std::vector<quint64> result;
    for (const QString& line : lines) {
        // A line seen before reuses its id, and a new line gets the next number starting from 1.
        // For example, {"a", "b", "a"} gives 1, 2, 1.
        result.push_back(known.value(line, static_cast<quint64>(known.size() + 1)));
        known.insert(line, result.back());
    }
    return result;
}

QStringList shownLines(const LogLineModel& model)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        lines.append(model.lineAt(row));
    }
    return lines;
}

void waitSettled(const LogLineModel& model)
{
    // Waits up to ten seconds for work done off the main thread to finish.
    QTRY_VERIFY_WITH_TIMEOUT(model.isSettled(), 10000);
}

// The lines of `all` that the filter keeps, by the reference rule.
QStringList expectedShown(const QStringList& all, const LogFilter& filter)
{
    // levelAndSearch checks that LogFilter::apply agrees with the view's own rule, which makes it
    // the reference here.
    return filter.apply(all);
}

} // namespace

class TestLogLines final : public QObject
{
    Q_OBJECT

private slots:
    void levelAndSearch_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");

        const QString info = serviceLine(1, u"info"_qs, u"Handshake message received"_qs);
        const QString app = u"[09:24:01] Connecting..."_qs;
        QTest::newRow("info under info") << info << LogLevel::info << QString() << true;
        QTest::newRow("info under warn") << info << LogLevel::warn << QString() << false;
        // A line without a level field is shown only at debug.
        QTest::newRow("app line under info") << app << LogLevel::info << QString() << false;
        QTest::newRow("app line under debug") << app << LogLevel::debug << QString() << true;
        QTest::newRow("debug under info")
            << serviceLine(1, u"debug"_qs, u"x"_qs) << LogLevel::info << QString() << false;
        // A level field inside the message counts too: this line holds both info and debug and is
        // hidden under info.
        QTest::newRow("info and debug under info")
            << u"level=info msg=\"relayed level=debug\""_qs << LogLevel::info << QString() << false;
        // Both the key and its value match regardless of case.
        QTest::newRow("capital warn under warn") << u"LEVEL=WARN msg=slow"_qs << LogLevel::warn << QString() << true;
        QTest::newRow("error under warn")
            << serviceLine(1, u"error"_qs, u"x"_qs) << LogLevel::warn << QString() << true;
        QTest::newRow("warn under error")
            << serviceLine(1, u"warn"_qs, u"x"_qs) << LogLevel::error << QString() << false;
        QTest::newRow("error under error")
            << serviceLine(1, u"error"_qs, u"x"_qs) << LogLevel::error << QString() << true;
        QTest::newRow("search in capitals") << info << LogLevel::info << u"HANDSHAKE"_qs << true;
        QTest::newRow("capitals found by small letters")
            << u"level=info msg=\"TUNNEL UP\""_qs << LogLevel::info << u"tunnel up"_qs << true;
        QTest::newRow("search misses") << info << LogLevel::info << u"timeout"_qs << false;
        // The search text is taken literally, so ".*" is not a wildcard.
        QTest::newRow("search is no pattern") << info << LogLevel::debug << u"Hand.*"_qs << false;
        QTest::newRow("search on an app line under debug") << app << LogLevel::debug << u"connecting"_qs << true;
    }

    // The view's own fast rule agrees with the shared filter rule.
    void levelAndSearch()
    {
        QFETCH(QString, line);
        QFETCH(LogLevel, level);
        QFETCH(QString, search);
        QFETCH(bool, shown);
        const LogFilter filter(level, search);
        QCOMPARE(filter.passes(line), shown);
        // The same line run through the view's search as a one-line text, at row 0.
        QCOMPARE(LogSearch(filter).passes(LogText::fromLines({line}), 0), shown);
    }

    void lineColour_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");

        QTest::newRow("error") << u"level=error msg=x"_qs << QColor::fromRgba(0xFFFF5757);
        QTest::newRow("warn") << u"level=warn msg=x"_qs << QColor::fromRgba(0xFFFFB74D);
        QTest::newRow("capital warn") << u"LEVEL=WARN msg=x"_qs << QColor::fromRgba(0xFFFFB74D);
        QTest::newRow("debug") << u"level=debug msg=x"_qs << QColor::fromRgba(0xFFBA68C8);
        QTest::newRow("info") << u"level=info msg=x"_qs << QColor(Qt::white);
        // A level field inside the message decides the colour here too; these two rows fix which
        // level wins when a line holds two.
        QTest::newRow("info and debug") << u"level=info msg=\"level=debug\""_qs << QColor::fromRgba(0xFFBA68C8);
        QTest::newRow("error wins over warn") << u"level=warn msg=\"level=error\""_qs << QColor::fromRgba(0xFFFF5757);
        // A line with no level, and one whose level field is empty, both get the colour for lines
        // without a level.
        QTest::newRow("no level") << u"[09:24:01] Connecting..."_qs << QColor::fromRgba(0xB3FFFFFF);
        QTest::newRow("level= alone") << u"level= msg=x"_qs << QColor::fromRgba(0xB3FFFFFF);
    }

    void lineColour()
    {
        QFETCH(QString, line);
        QFETCH(QColor, colour);
        QCOMPARE(LogLineStyle::lineColour(logLevelFields(line)), colour);
    }

    void highlightRuns_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Runs>("runs");

        using R = LogLineStyle::Run;
        // time="…" level=info msg="…": the three keys and their "=", the rest plain.
        const QString service = u"time=\"t\" level=info msg=\"hi\""_qs;
        // Traced: "time=" is a key run of 5 at 0; the quoted value and its blank are 4 plain at 5;
        // "level=" is 6 at 9; "info " is 5 plain at 15; "msg=" is 4 at 20; and the quoted message
        // is 4 plain at 24. The runs cover all 28 characters.
        QTest::newRow("service line")
            << service
            << Runs{R{0, 5, true}, R{5, 4, false}, R{9, 6, true}, R{15, 5, false}, R{20, 4, true}, R{24, 4, false}};
        QTest::newRow("no keys") << u"[09:24:01] Connecting..."_qs << Runs{R{0, 24, false}};
        // Underscores and digits belong to a key, and the key run ends at the "=" even when that
        // is the last character.
        QTest::newRow("key at the end") << u"a b_1="_qs << Runs{R{0, 2, false}, R{2, 4, true}};
        // Only the first "=" closes the key; the second is plain.
        QTest::newRow("no overlap in a==b") << u"a==b"_qs << Runs{R{0, 2, true}, R{2, 2, false}};
        // An "=" with no key characters before it stays plain.
        QTest::newRow("equals without key") << u" =x"_qs << Runs{R{0, 3, false}};
        QTest::newRow("keys inside quotes count")
            << u"msg=\"k=v\""_qs << Runs{R{0, 4, true}, R{4, 1, false}, R{5, 2, true}, R{7, 2, false}};
        QTest::newRow("empty") << QString() << Runs{};
    }

    void highlightRuns()
    {
        QFETCH(QString, line);
        QFETCH(Runs, runs);
        QCOMPARE(LogLineStyle::runs(line), runs);
    }

    void countText_data()
    {
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");

        // The count shows "shown / total" unless nothing can be hidden, which happens only at
        // debug with no search.
        QTest::newRow("default filter") << LogLevel::info << QString() << 3 << u"3 / 40 lines"_qs;
        QTest::newRow("debug, no search") << LogLevel::debug << QString() << 40 << u"40 lines"_qs;
        QTest::newRow("debug with search") << LogLevel::debug << u"x"_qs << 0 << u"0 / 40 lines"_qs;
        QTest::newRow("error") << LogLevel::error << QString() << 1 << u"1 / 40 lines"_qs;
    }

    void countText()
    {
        QFETCH(LogLevel, level);
        QFETCH(QString, search);
        QFETCH(int, shown);
        QFETCH(QString, text);
        QCOMPARE(logCountText(LogFilter(level, search), shown, 40), text);
    }

    void wrap_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("visualLines");

        QTest::newRow("fits") << u"abc def"_qs << 7 << QStringList{u"abc def"_qs};
        // With 8 columns the break falls after the blank, and the blank stays at the end of the
        // first piece.
        QTest::newRow("breaks after a blank") << u"abc def ghi"_qs << 8 << QStringList{u"abc def "_qs, u"ghi"_qs};
        QTest::newRow("long word is cut") << u"abcdefghij"_qs << 4 << QStringList{u"abcd"_qs, u"efgh"_qs, u"ij"_qs};
        QTest::newRow("blank at the edge") << u"abcd efgh"_qs << 5 << QStringList{u"abcd "_qs, u"efgh"_qs};
        QTest::newRow("empty line") << QString() << 5 << QStringList{QString()};
        // With no room, each piece still takes one character, so wrapping always moves forward.
        QTest::newRow("no room") << u"ab"_qs << 0 << QStringList{u"a"_qs, u"b"_qs};
        // A cut inside a word never parts a surrogate pair.
        QTest::newRow("pair kept whole") << u"ab\U0001F600cd"_qs << 3
                                         << QStringList{u"ab"_qs, u"\U0001F600c"_qs, u"d"_qs};
        // Columns count UTF-16 units, but a pair is never split: with 1 column each emoji takes
        // two units on a line of its own.
        QTest::newRow("pair alone on a line")
            << u"\U0001F600\U0001F600"_qs << 1 << QStringList{u"\U0001F600"_qs, u"\U0001F600"_qs};
    }

    void wrap()
    {
        QFETCH(QString, line);
        QFETCH(int, columns);
        QFETCH(QStringList, visualLines);
        QStringList pieces;
        // Segments give a start and a length in UTF-16 units into the original line.
        for (const LogLineSegment& segment : wrapLogLine(line, columns)) {
            pieces.append(line.mid(segment.start, segment.length));
        }
        QCOMPARE(pieces, visualLines);
        // The count alone must agree with the number of segments.
        QCOMPARE(wrappedLineCount(line, columns), visualLines.size());
    }

    // Lines beyond plain ASCII are laid out by measuring them: characters
    // wider than a column (from fallback fonts: symbols, CJK, emoji) wrap
    // where they really end, and the keys after them are drawn after them.
    void linesBeyondAsciiAreMeasured()
    {
        LogLineDelegate delegate;
        // Only plain ASCII without tabs fits the fixed character grid.
        QVERIFY(LogLineDelegate::fitsTheGrid(u"time=\"x\" level=info msg=\"up\""_qs));
        QVERIFY(!LogLineDelegate::fitsTheGrid(u"na\u00EFve"_qs));
        QVERIFY(!LogLineDelegate::fitsTheGrid(u"a\tb"_qs));

        const QFontMetricsF metrics(delegate.font());
        const int width = 400;
        // The columns that fit in 400 px, and the height of a row that needs one line.
        const int columns = delegate.textColumns(width);
        const int oneLine = delegate.rowHeight(u"short"_qs, width);
        // As many wide characters as the grid would put on one line, which
        // measured take more than the line.
        QString wide;
        QString line;
        // Candidates are tried in order, and the first whose repeated run measures more than 1.2
        // times the grid width is used. Dividing by text.size() fills exactly the grid's number of
        // UTF-16 units: with 50 columns that is 50 single-unit characters or 25 emoji.
        for (const char32_t candidate : {U'\u4E2D', U'\uE8B6', U'\uFDFD', U'\U0001F600'}) {
            const QString text = QString::fromUcs4(&candidate, 1);
            const QString filled = text.repeated(columns / text.size());
            if (metrics.horizontalAdvance(filled) > columns * delegate.columnWidth() * 1.2) {
                wide = text;
                line = filled;
                break;
            }
        }
        // Without a wider glyph there is nothing to measure, so the test is skipped rather than
        // failed.
        if (wide.isEmpty()) {
            QSKIP("No font here draws a character wider than a column of the log's font");
        }
        // The grid counts one line, but the measured row must be at least two lines tall.
        QCOMPARE(wrappedLineCount(line, columns), 1);
        QVERIFY(delegate.rowHeight(line, width) >= 2 * delegate.lineHeight());
        QVERIFY(delegate.rowHeight(line, width) > oneLine);

        // Drawn: the key after the wide characters starts where they end.
        const QString keyed = wide.repeated(4) + u" key=value"_qs;
        QStandardItemModel model;
        auto* item = new QStandardItem(keyed);
        // Plain text is drawn white, which the pixel test below excludes.
        item->setData(QColor(Qt::white), LogLineModel::ColourRole);
        model.appendRow(item);
        // One row tall on a black background, so only the first visual line is drawn.
        QImage image(width, oneLine, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        int firstKeyPixel = -1;
        // Scans columns from the left for the first pixel of the key colour. The thresholds reject
        // both the white text (too much red) and the black background (too little blue).
        for (int x = 0; x < image.width() && firstKeyPixel < 0; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.blue() > 150 && pixel.red() < 150 && pixel.green() > 100) {
                    firstKeyPixel = x;
                    break;
                }
            }
        }
        // The key should start after the bullet columns plus the measured width of the wide
        // characters and the blank. The check allows 2 px for anti-aliasing.
        const qreal keyStarts = LogLineDelegate::bulletColumns * delegate.columnWidth() +
                                metrics.horizontalAdvance(wide.repeated(4) + u' ');
        QVERIFY2(firstKeyPixel >= keyStarts - 2,
                 qPrintable(QStringLiteral("%1 < %2").arg(firstKeyPixel).arg(keyStarts)));
    }

    void diff_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("small");
        QTest::addColumn<QList<LogLineHunk>>("hunks");

        const QStringList base{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs};
        QTest::newRow("unchanged") << base << base << true << QList<LogLineHunk>{};
        QTest::newRow("appended") << base << (base + QStringList{u"e"_qs, u"f"_qs}) << true
                                  << QList<LogLineHunk>{{4, 0, 4, 2}};
        QTest::newRow("oldest app line dropped, one appended")
            << base << QStringList{u"a"_qs, u"c"_qs, u"d"_qs, u"e"_qs} << true
            << QList<LogLineHunk>{{1, 1, 1, 0}, {4, 0, 3, 1}};
        QTest::newRow("inserted in between") << base << QStringList{u"a"_qs, u"x"_qs, u"b"_qs, u"c"_qs, u"d"_qs} << true
                                             << QList<LogLineHunk>{{1, 0, 1, 1}};
        QTest::newRow("one line replaced")
            << base << QStringList{u"a"_qs, u"x"_qs, u"c"_qs, u"d"_qs} << true << QList<LogLineHunk>{{1, 1, 1, 1}};
        QTest::newRow("all replaced") << base << QStringList{u"w"_qs, u"x"_qs, u"y"_qs, u"z"_qs} << true
                                      << QList<LogLineHunk>{{0, 4, 0, 4}};
        QTest::newRow("cleared") << base << QStringList{} << true << QList<LogLineHunk>{{0, 4, 0, 0}};
        QTest::newRow("oldest dropped at the front, one appended")
            << base << QStringList{u"c"_qs, u"d"_qs, u"e"_qs} << true << QList<LogLineHunk>{{0, 2, 0, 0}, {4, 0, 2, 1}};

        QStringList many;
        for (int i = 0; i < 20; ++i) {
            many.append(QString::number(i));
        }
        // Twenty new lines exceed the limit of 16 that diff passes, so there is no result and the
        // model must start over.
        QTest::newRow("more than the limit") << QStringList{} << many << false << QList<LogLineHunk>{};
        QTest::newRow("no match within the look ahead")
            << many << (QStringList(17, u"y"_qs) + many) << false << QList<LogLineHunk>{};
    }

    void diff()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, small);
        QFETCH(QList<LogLineHunk>, hunks);
        // Ids are computed over both lists together, so a line present before and after gets the
        // same id in each.
        const std::vector<quint64> both = ids(before + after);
        const std::vector<quint64> beforeIds(both.begin(), both.begin() + before.size());
        const std::vector<quint64> afterIds(both.begin() + before.size(), both.end());
        const auto result = diffLogLines(beforeIds, afterIds, 16);
        QCOMPARE(result.has_value(), small);
        if (small) {
            QCOMPARE(*result, hunks);
        }
    }

    // The model ends with the rows a fresh filter gives, whatever way the lines
    // arrived; a few new lines keep the rows that did not change.
    void newLinesKeepUnchangedRows()
    {
        LogLineModel model;
        // The tester checks every signal and row count the model emits, and fails the test on any
        // inconsistency.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        Logs logs;
        // Every third service line is debug, and app lines have no level, so under info only the
        // other service lines are shown.
        for (int i = 0; i < 50; ++i) {
            logs.addService(localServiceLine(
                QTime(9, 24, i), i % 3 == 0 ? u"debug"_qs : u"info"_qs, u"line "_qs + QString::number(i)));
            logs.addApp(QTime(9, 24, i), u"app "_qs + QString::number(i));
        }
        model.setLog(logs.combined());
        waitSettled(model);
        const LogFilter info(LogLevel::info, QString());
        QCOMPARE(shownLines(model), expectedShown(logs.lines(), info));

        // A persistent index that must still be valid and point at the same line after the update,
        // proving that the row was kept.
        const QPersistentModelIndex tenth = model.index(10);
        const QString tenthLine = model.lineAt(10);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

        // The oldest app line goes (the app log holds 50 here), two lines arrive.
        logs.addService(localServiceLine(QTime(9, 24, 50), u"info"_qs, u"new one"_qs));
        logs.addApp(QTime(9, 25, 0), u"new app line"_qs);
        model.setLog(logs.combined());

        // A change this small is applied at once on the main thread, with no reset.
        QVERIFY(model.isSettled());
        QCOMPARE(resets.count(), 0);
        // Only the new info service line is shown under info. The dropped app line and the new one
        // are both hidden, so there is exactly one insertion.
        QCOMPARE(inserts.count(), 1);
        QVERIFY(tenth.isValid());
        QCOMPARE(model.data(tenth).toString(), tenthLine);
        QCOMPARE(shownLines(model), expectedShown(logs.lines(), info));
        // totalCount includes the hidden lines.
        QCOMPARE(model.totalCount(), logs.lines().size());
    }

    // A service log kept to its size loses its oldest lines as new ones come:
    // the rows follow without starting over.
    void logAtItsCapMovesRowByRow()
    {
        LogLineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Logs logs;
        QStringList service;
        for (int i = 0; i < 3000; ++i) {
            service.append(serviceLine(0, i % 4 == 0 ? u"debug"_qs : u"info"_qs, u"n"_qs + QString::number(i)));
        }
        logs.setService(service);
        model.setLog(logs.combined());
        waitSettled(model);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (int round = 0; round < 3; ++round) {
            // Each round drops the 700 oldest lines and appends 700, so the log stays at 3000
            // lines but every line position shifts.
            service = service.mid(700);
            for (int i = 0; i < 700; ++i) {
                service.append(
                    serviceLine(0, u"info"_qs, u"r"_qs + QString::number(round) + u'.' + QString::number(i)));
            }
            logs.setService(service);
            model.setLog(logs.combined());
            QVERIFY(model.isSettled());
            QCOMPARE(shownLines(model), expectedShown(logs.lines(), LogFilter(LogLevel::info, QString())));
        }
        QCOMPARE(resets.count(), 0);
    }

    void bigChangeIsWorkedOutAside()
    {
        LogLineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Logs logs;
        QStringList lines;
        // More lines than the model takes row by row, which sends the update off the main thread.
        for (int i = 0; i < LogLineModel::maxIncrementalLines + 10; ++i) {
            lines.append(serviceLine(i % 60, i % 2 ? u"warn"_qs : u"info"_qs, u"n"_qs + QString::number(i)));
        }
        logs.setService(lines);
        model.setLog(logs.combined());
        // Nothing has changed yet on the main thread: the work runs aside.
        QCOMPARE(model.rowCount(), 0);
        waitSettled(model);
        // Every line is warn or info, so all of them pass the default info level.
        QCOMPARE(shownLines(model), logs.lines());

        // A search and a level change while a job runs: the last one wins.
        model.setFilter(LogFilter(LogLevel::info, u"n1"_qs));
        // Set right after the first filter, while its job may still run. The search ignores case,
        // so "N1" keeps the same lines as "n1".
        model.setFilter(LogFilter(LogLevel::warn, u"N1"_qs));
        waitSettled(model);
        const LogFilter last(LogLevel::warn, u"N1"_qs);
        QCOMPARE(shownLines(model), expectedShown(logs.lines(), last));
        QCOMPARE(model.countText(),
                 QString::number(expectedShown(logs.lines(), last).size()) + u" / " +
                     QString::number(logs.lines().size()) + u" lines");

        // Lines that arrive while a search is worked out are not lost.
        model.setFilter(LogFilter(LogLevel::debug, QString()));
        logs.addApp(QTime(23, 30, 0), u"late app line"_qs);
        model.setLog(logs.combined());
        waitSettled(model);
        QCOMPARE(shownLines(model), logs.lines());
        QCOMPARE(model.countText(), QString::number(logs.lines().size()) + u" lines");
    }

    void emptyLogAndNoMatch()
    {
        LogLineModel model;
        // An empty log yields no rows and a total of zero, without needing to wait for the model
        // to settle.
        model.setLog(CombinedLog());
        QCOMPARE(model.totalCount(), 0);
        QCOMPARE(model.rowCount(), 0);

        Logs logs;
        logs.addService(serviceLine(1, u"info"_qs, u"hello"_qs));
        model.setLog(logs.combined());
        // The search matches nothing, so once the model settles there are no rows while the total
        // stays at 1.
        model.setFilter(LogFilter(LogLevel::info, u"nothing like it"_qs));
        waitSettled(model);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalCount(), 1);
        QCOMPARE(model.countText(), u"0 / 1 lines"_qs);
    }
};

// The delegate test measures fonts and paints into an image, so this test gets a full application
// rather than a GUI-less one.
QTEST_MAIN(TestLogLines)
#include "tst_log_lines.moc"
