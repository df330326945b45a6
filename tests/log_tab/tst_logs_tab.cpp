// The Logs tab over the real controller, whose logs come from the scriptable
// loopback service and its own app log, with the real clipboard (offscreen).
#include "controller/home_fixture.h"

#include "platform/gui/qt_clipboard.h"
#include "platform/linux/linux_ping_runner.h"
#include "screens/home/tab_pages.h"
#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_view.h"
#include "screens/logs/log_tab.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

QStringList serviceLines(int count, const QString& level)
{
    QStringList lines;
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < count; ++i) {
        lines.append(test::serviceLine(base.addSecs(i), level, u"line "_qs + QString::number(i)));
    }
    return lines;
}

// tab is declared last, so it is destroyed first, before the fixture objects passed into its page
// context.
struct TabFixture
{
    test::HomeFixture home;
    QtClipboard clipboard;
    LinuxPingRunner pingRunner;
    std::unique_ptr<LogsTab> tab;

    // Dereferences home.page, so makePage or startReady must come first.
    void makeTab() { tab = std::make_unique<LogsTab>(TabPageContext{*home.page, pingRunner, &clipboard}); }

    // The tab is built only once the page holds exactly the scripted lines, so its first view
    // already has them; returns false if the controller is not ready or if either 5-second wait
    // runs out.
    bool start(const QStringList& service)
    {
        home.setServiceLog(service);
        if (!home.startReady()) {
            return false;
        }
        if (!QTest::qWaitFor([&] { return home.page->serviceLogLines() == service; }, 5000)) {
            return false;
        }
        makeTab();
        // A fixed height, so 200 lines are more than the list shows and it can scroll.
        tab->resize(450, 600);
        tab->show();
        return settle();
    }

    bool settle() const
    {
        // Row counts and the count label are checked only after the model reports it is settled,
        // waiting at most 5 seconds.
        return QTest::qWaitFor([this] { return tab->model().isSettled(); }, 5000);
    }

    // Reads like "3 / 5 lines" while a filter hides lines, and "5 lines" when none are hidden.
    QString count() const { return tab->findChild<QLabel*>(u"logCount"_qs)->text(); }
    // The name of the page the stacked widget shows: logNoLogs, logLines or logNoMatch.
    QString content() const { return tab->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    QLineEdit* searchField() const { return tab->findChild<QLineEdit*>(u"logSearchField"_qs); }
    void chooseLevel(const QString& label) const
    {
        // The menu is looked up only after the click; the action is named "logLevel" plus the
        // label, e.g. logLevelDebug.
        QTest::mouseClick(tab->findChild<QAbstractButton*>(u"logLevelMenu"_qs), Qt::LeftButton);
        QMenu* menu = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (menu = tab->findChild<QMenu*>(u"logLevelMenuList"_qs)) != nullptr; }));
        menu->findChild<QAction*>(u"logLevel"_qs + label)->trigger();
        menu->close();
    }
};

} // namespace

class TestLogsTab final : public QObject
{
    Q_OBJECT

private slots:
    // Before the controller has collected anything: the empty card, and
    // nothing to copy.
    void noLogsCard()
    {
        TabFixture f;
        // The page is made but the controller is not started, so it holds no lines.
        f.home.makePage();
        f.makeTab();
        f.tab->show();
        QCOMPARE(f.content(), u"logNoLogs"_qs);
        QCOMPARE(f.count(), u"0 / 0 lines"_qs);
        // A known text, so the test can show that copying nothing leaves the clipboard alone.
        QGuiApplication::clipboard()->setText(u"untouched"_qs);
        QTest::mouseClick(f.tab->findChild<QAbstractButton*>(u"logCopyAllButton"_qs), Qt::LeftButton);
        QTRY_COMPARE(f.home.snackBars, QStringList{u"No logs to copy"_qs});
        // The notice is brief: the brief snack bars are the same list as all snack bars.
        QCOMPARE(f.home.briefSnackBars, f.home.snackBars);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"untouched"_qs);
    }

    // Info by default: the app's own lines and debug lines are hidden and the
    // count shows both numbers; Debug shows all and only the total.
    void defaultFilterAndDebug()
    {
        TabFixture f;
        const QStringList service = serviceLines(3, u"info"_qs) + serviceLines(2, u"debug"_qs);
        QVERIFY(f.start(service));
        // The total also counts the controller's own app lines, whose number is not fixed here, so
        // it is read from the page.
        const int total = static_cast<int>(f.home.page->_combinedLogs().size());
        // Only the 3 info lines pass the default filter; the 2 debug lines and the app lines are
        // hidden.
        QCOMPARE(f.tab->model().rowCount(), 3);
        QCOMPARE(f.count(), u"3 / "_qs + QString::number(total) + u" lines"_qs);
        QCOMPARE(f.content(), u"logLines"_qs);

        f.chooseLevel(u"Debug"_qs);
        QVERIFY(f.settle());
        QCOMPARE(f.tab->model().rowCount(), total);
        QCOMPARE(f.count(), QString::number(total) + u" lines"_qs);
    }

    void searchAndNoMatchCard()
    {
        TabFixture f;
        QVERIFY(f.start(serviceLines(5, u"info"_qs)));
        QVERIFY(!f.tab->findChild<QWidget*>(u"logSearchClear"_qs)->isVisible());

        QTest::keyClicks(f.searchField(), u"LINE 3"_qs);
        QVERIFY(f.tab->findChild<QWidget*>(u"logSearchClear"_qs)->isVisible());
        QVERIFY(f.settle());
        QCOMPARE(f.tab->model().rowCount(), 1);

        f.searchField()->clear();
        QTest::keyClicks(f.searchField(), u"nothing like it"_qs);
        QVERIFY(f.settle());
        QCOMPARE(f.content(), u"logNoMatch"_qs);
        // With no match the count still shows the total, as "0 / N lines".
        QVERIFY(f.count().startsWith(u"0 / "));

        QTest::mouseClick(f.tab->findChild<QAbstractButton*>(u"logSearchClear"_qs), Qt::LeftButton);
        QCOMPARE(f.searchField()->text(), QString());
        QVERIFY(f.settle());
        QCOMPARE(f.tab->model().rowCount(), 5);
    }

    void copyAllCopiesEveryLine()
    {
        TabFixture f;
        QVERIFY(f.start(serviceLines(4, u"info"_qs) + serviceLines(1, u"error"_qs)));
        f.chooseLevel(u"Error"_qs);
        QVERIFY(f.settle());
        QCOMPARE(f.tab->model().rowCount(), 1);

        // Copy all takes every combined line, not only the one Error row shown.
        const QStringList all = f.home.page->_combinedLogs();
        QTest::mouseClick(f.tab->findChild<QAbstractButton*>(u"logCopyAllButton"_qs), Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), all.join(u'\n'));
        QTRY_VERIFY(
            f.home.snackBars.contains(u"Copied "_qs + QString::number(all.size()) + u" log lines to clipboard"_qs));
        QCOMPARE(f.home.briefSnackBars, f.home.snackBars);
    }

    void refreshFetchesAndListStaysAtTheTop()
    {
        TabFixture f;
        // 200 lines in a 600-pixel-high tab are enough to make the list scroll.
        QVERIFY(f.start(serviceLines(200, u"info"_qs)));
        auto* list = f.tab->findChild<LogLineView*>(u"logLineList"_qs);
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        QCOMPARE(list->verticalScrollBar()->value(), 0);

        // The request count before the click, to show that refresh fetches the log again.
        const qsizetype fetches = f.home.service.requestCount(u"/logs"_qs);
        f.home.appendServiceLog(test::serviceLine(QDateTime::currentDateTime(), u"warn"_qs, u"late"_qs));
        QTest::mouseClick(f.tab->findChild<QAbstractButton*>(u"logRefreshButton"_qs), Qt::LeftButton);
        QTRY_VERIFY(f.home.service.requestCount(u"/logs"_qs) > fetches);
        // 200 lines plus "late", a warn line that passes the Info filter.
        QTRY_COMPARE(f.tab->model().rowCount(), 201);
        // New lines do not pull the list along.
        QCOMPARE(list->verticalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(TestLogsTab)
#include "tst_logs_tab.moc"
