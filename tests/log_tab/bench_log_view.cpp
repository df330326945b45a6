// How the log view copes with 100,000 lines: showing the tab, one search
// keystroke and ten new lines, each beside the same work on a read-only
// QPlainTextEdit with a QSyntaxHighlighter, and the search beside grep -iF.
// Prints wall time and the longest stall of the event loop (how long the
// window could not react), then the figures again as "bench KEY VALUE"
// lines for scripts/bench.sh. Run offscreen: build/…/bin/bench_log_view [lines]
#include "logs/combined_log.h"
#include "logs/log_filter.h"

#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_style.h"
#include "screens/logs/log_line_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace halvex;

namespace {

// Builds count synthetic lines, numbered from offset. Each line whose number ends in 9 is an
// app-style line with a bracketed clock; all others are service lines. For example, i = 129 gives
// minutes 129 / 60 % 60 = 2 and seconds 129 % 60 = 9, so the line reads "[09:02:09] Fetching logs
// 129".
QStringList makeLines(int count, int offset = 0)
{
    // Levels cycle by i % 6, so half of the service lines are info and a sixth each are debug,
    // warn and error.
    static const char* levels[] = {"info", "info", "info", "debug", "warn", "error"};
    QStringList lines;
    lines.reserve(count);
    // A nonzero offset continues the numbering, so lines added later never repeat earlier ones.
    for (int i = offset; i < offset + count; ++i) {
        if (i % 10 == 9) {
            lines.append(u"[09:" + QString::number(i / 60 % 60).rightJustified(2, u'0') + u':' +
                         QString::number(i % 60).rightJustified(2, u'0') + u"] Fetching logs " + QString::number(i));
            continue;
        }
        // The last field cycles through i % 250, so a search for one of its values keeps a fixed
        // share of the lines; main prints that share before it measures anything.
        lines.append(u"time=\"2026-12-16T09:24:02." + QString::number(i).rightJustified(6, u'0') + u"Z\" level=" +
                     QString::fromLatin1(levels[i % 6]) +
                     u" msg=\"Handshake message received\" certName=lh durationNs=1432868 fwPacket=\"&{192.0.2.1 "
                     u"198.51.100.1 4242 4242 17 0}\" udpAddr=\"192.0.2.1:4242\" vpnIp=198.51.100." +
                     QString::number(i % 250));
    }
    return lines;
}

// Measures the longest gap between event-loop turns while `work` runs and
// until `done` holds.
struct Stalls
{
    // The largest gap seen between two ticks, in milliseconds.
    qint64 longestMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;

    Stalls()
    {
        // A 1 ms timer: each timeout records the time since the previous tick, so a long gap means
        // the event loop was blocked. The connection's context is the ticker, so the lambda lives
        // exactly as long as the ticker.
        ticker.setInterval(1);
        QObject::connect(
            &ticker, &QTimer::timeout, &ticker, [this] { longestMs = std::max(longestMs, sinceTick.restart()); });
    }
};

struct Result
{
    qint64 totalMs;
    qint64 longestStallMs;
};

// Times work from the start until done holds and one more round of events has run. The work is
// queued with a zero-delay single shot so that it runs inside the event loop with the ticker
// already going. sinceTick restarts just before the work, so the first gap is measured from the
// moment the work begins.
Result measure(const std::function<void()>& work, const std::function<bool()>& done)
{
    Stalls stalls;
    QElapsedTimer total;
    total.start();
    stalls.sinceTick.start();
    stalls.ticker.start();
    QTimer::singleShot(0, &stalls.ticker, [&] {
        stalls.sinceTick.restart();
        work();
    });
    // This first pass runs the queued work. Work that finishes synchronously is therefore complete
    // before done is first checked, which is why `[] { return true; }` works as the done check for
    // it.
    QCoreApplication::processEvents();
    while (!done()) {
        // The 5 ms cap on each pass keeps the loop coming back to check done.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // What the user sees: one paint of the result.
    QCoreApplication::processEvents();
    const qint64 elapsed = total.elapsed();
    // Covers a stall at the end that no later tick closed, such as a slow final paint.
    stalls.longestMs = std::max(stalls.longestMs, stalls.sinceTick.elapsed());
    return {elapsed, stalls.longestMs};
}

// Collected while measuring and printed after the human-readable table, so that scripts find them
// at the end.
QStringList machineLines;

// Without a key the result appears only in the table. The machine line carries the total time but
// not the stall.
void print(const char* what, const char* how, Result result, const char* key = nullptr)
{
    std::printf("%-28s %-34s %8lld ms   longest stall %6lld ms\n",
                what,
                how,
                static_cast<long long>(result.totalMs),
                static_cast<long long>(result.longestStallMs));
    if (key) {
        machineLines << QStringLiteral("bench %1 %2").arg(QString::fromLatin1(key)).arg(result.totalMs);
    }
}

// The naive form: the whole text in a QPlainTextEdit, coloured line by line.
class LogHighlighter final : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Called once for each line of the document. It colours the whole line by its level and draws
    // key runs demibold in the key colour, using the same LogLineStyle functions as the view, so
    // both sides do the same styling work.
    void highlightBlock(const QString& text) override
    {
        const QColor colour = LogLineStyle::lineColour(logLevelFields(text));
        QTextCharFormat plain;
        plain.setForeground(colour);
        QTextCharFormat key;
        key.setForeground(QColor::fromRgba(LogLineStyle::keyColour));
        key.setFontWeight(QFont::DemiBold);
        for (const LogLineStyle::Run& run : LogLineStyle::runs(text)) {
            setFormat(static_cast<int>(run.start), static_cast<int>(run.length), run.key ? key : plain);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QString::toInt returns 0 for an argument that is not a number, which gives an empty log.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const QStringList lines = makeLines(count);
    // The same lines with ten more appended, numbered from count, for the "10 new lines" case.
    const QStringList longer = lines + makeLines(10, count);
    const LogFilter search(LogLevel::info, u"vpnIp=198.51.100.17"_qs);
    std::printf("%d lines, search \"%s\" keeps %lld\n\n",
                count,
                qPrintable(search.search()),
                static_cast<long long>(search.apply(lines).size()));

    {
        LogLineModel model;
        LogLineView view(model);
        view.resize(400, 520);
        view.show();
        // Both logs are built before any measurement, so building them is not timed.
        const CombinedLog log = CombinedLog::fromServiceLines(lines);
        const CombinedLog longerLog = CombinedLog::fromServiceLines(longer);
        print("show the tab",
              "model/view + painting delegate",
              measure([&] { model.setLog(log); }, [&] { return model.isSettled() && model.rowCount() > 0; }),
              "show-tab-ms");
        print("one search keystroke",
              "model/view + painting delegate",
              measure([&] { model.setFilter(search); }, [&] { return model.isSettled(); }),
              "search-ms");
        print("10 new lines",
              "model/view + painting delegate",
              measure([&] { model.setLog(longerLog); }, [&] { return model.isSettled(); }),
              "new-lines-ms");
        // Scrolling with no work to time: the measurement covers only the repaint done by the
        // event loop.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        print("scroll half way", "model/view + painting delegate", measure([] {}, [] { return true; }));
    }
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.resize(400, 520);
        // The document owns the highlighter as its parent, so nothing deletes it here.
        auto* highlighter = new LogHighlighter(edit.document());
        Q_UNUSED(highlighter);
        edit.show();
        // An info level with no search gives the lines the model shows by default, so both sides
        // start from the same text.
        const LogFilter info(LogLevel::info, QString());
        print("show the tab",
              "QPlainTextEdit + QSyntaxHighlighter",
              measure([&] { edit.setPlainText(info.apply(lines).join(u'\n')); }, [] { return true; }),
              "plain-text-show-ms");
        print("one search keystroke",
              "QPlainTextEdit + QSyntaxHighlighter",
              measure([&] { edit.setPlainText(search.apply(lines).join(u'\n')); }, [] { return true; }));
        // Resets to the full filtered text, so the append starts from the same state as the model
        // case.
        edit.setPlainText(info.apply(lines).join(u'\n'));
        print("10 new lines",
              "QPlainTextEdit + QSyntaxHighlighter",
              measure(
                  [&] {
                      // longer.mid(count) holds only the ten new lines, and they pass through the
                      // same filter before being appended.
                      for (const QString& line : info.apply(longer.mid(count))) {
                          edit.appendPlainText(line);
                      }
                  },
                  [] { return true; }));
    }
    {
        QTemporaryFile file;
        file.open();
        file.write(lines.join(u'\n').toUtf8());
        file.flush();
        // The median of five runs: one run of a fast program is mostly noise.
        std::vector<qint64> runs;
        QByteArray matches;
        // Five runs are sorted and runs[2] is taken, which is the middle value.
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            QProcess grep;
            grep.start(
                QStringLiteral("grep"),
                {QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("-c"), search.search(), file.fileName()});
            grep.waitForFinished();
            runs.push_back(timer.elapsed());
            matches = grep.readAllStandardOutput().trimmed();
        }
        std::sort(runs.begin(), runs.end());
        std::printf("%-28s %-34s %8lld ms   (%s matches)\n",
                    "one search keystroke",
                    "grep -iF on the same lines",
                    static_cast<long long>(runs[2]),
                    matches.constData());
        machineLines << QStringLiteral("bench grep-ms %1").arg(runs[2]);
    }
    // The machine lines come last, after everything meant for people.
    for (const QString& line : std::as_const(machineLines)) {
        std::printf("%s\n", qPrintable(line));
    }
    return 0;
}
