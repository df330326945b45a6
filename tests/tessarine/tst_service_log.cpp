// The service log stays bounded in memory and on disk, however long the
// service runs, and keeps its file root-only.
#include "base/service_log.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>

using namespace halvex::tessarine;

class TestServiceLog final : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestLinesWithinItsLimits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<int>("expectedKept");
        // Limits: 100 lines, 2000 bytes (each line also counts its line feed).
        QTest::newRow("under both") << 10 << 9 << 10;
        QTest::newRow("line cap") << 150 << 9 << 100;
        QTest::newRow("byte cap") << 150 << 99 << 20;
        QTest::newRow("one line over the byte cap alone") << 1 << 5000 << 0;
    }
    void keepsTheNewestLinesWithinItsLimits()
    {
        QFETCH(int, lines);
        QFETCH(int, lineBytes);
        QFETCH(int, expectedKept);
        ServiceLog log({}, ServiceLog::Limits{100, 2000, 1 << 20});
        for (int i = 0; i < lines; ++i) {
            std::string line = std::to_string(i) + ":";
            line.resize(static_cast<std::size_t>(lineBytes), 'x');
            log.appendRaw(line);
        }
        QCOMPARE(log.lineCount(), static_cast<std::size_t>(expectedKept));
        const std::string text = log.text();
        QVERIFY(text.size() <= 2000);
        if (expectedKept > 0) {
            // The newest line is last, whole.
            QVERIFY(text.rfind(std::to_string(lines - 1) + ":", 0) == 0 ||
                    text.find("\n" + std::to_string(lines - 1) + ":") != std::string::npos);
            QVERIFY(text.ends_with("x\n"));
        }
    }

    void blankLinesAndLineEndsAreDropped()
    {
        ServiceLog log;
        log.appendRaw("");
        log.appendRaw("\r\n");
        log.appendRaw("kept\r\n");
        QCOMPARE(log.text(), std::string("kept\n"));
    }

    // Lines are numbered in the order they came; asking for the lines after
    // one gives the rest, and a cursor that no longer fits (another log, a
    // line no longer kept, a number not given yet) gives the whole log.
    void numberedLinesAfterACursor_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("sameLog");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("from");
        // Six lines written, four kept (3 to 6).
        QTest::newRow("after the last") << 6 << true << QString() << 7;
        QTest::newRow("after the fourth") << 4 << true << u"l5\nl6\n"_qs << 5;
        QTest::newRow("just before the kept ones") << 2 << true << u"l3\nl4\nl5\nl6\n"_qs << 3;
        QTest::newRow("a line no longer kept") << 1 << true << u"l3\nl4\nl5\nl6\n"_qs << 3;
        QTest::newRow("a number not given yet") << 9 << true << u"l3\nl4\nl5\nl6\n"_qs << 3;
        QTest::newRow("another log") << 4 << false << u"l3\nl4\nl5\nl6\n"_qs << 3;
    }
    void numberedLinesAfterACursor()
    {
        QFETCH(int, after);
        QFETCH(bool, sameLog);
        QFETCH(QString, expected);
        QFETCH(int, from);
        ServiceLog log({}, ServiceLog::Limits{4, 1 << 20, 1 << 20});
        for (int i = 1; i <= 6; ++i) {
            log.appendRaw("l" + std::to_string(i));
            log.appendRaw("   \t");
        }
        const ServiceLog::Slice slice = log.after(static_cast<std::uint64_t>(after), sameLog ? log.name() : "old");
        QCOMPARE(QString::fromStdString(slice.text), expected);
        QCOMPARE(slice.from, static_cast<std::uint64_t>(from));
        QCOMPARE(slice.first, std::uint64_t(3));
        QCOMPARE(slice.next, std::uint64_t(7));
        QCOMPARE(slice.name, log.name());
        QCOMPARE(log.after(std::nullopt, log.name()).text, log.text());
        // Each run of the service has a log of its own.
        QVERIFY(ServiceLog().name() != log.name());
    }

    void waitingForLinesEndsWhenOneComes()
    {
        ServiceLog log;
        log.appendRaw("one");
        const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        QVERIFY(!log.waitForLinesAfter(1, log.name(), soon));
        QVERIFY(log.waitForLinesAfter(0, log.name(), soon));
        QVERIFY(log.waitForLinesAfter(1, "another run", soon));

        std::thread writer([&log] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log.appendRaw("two");
        });
        // The limit is far: only the new line ends the wait.
        QVERIFY(log.waitForLinesAfter(1, log.name(), std::chrono::steady_clock::now() + std::chrono::minutes(1)));
        writer.join();
        QCOMPARE(log.after(1, log.name()).text, std::string("two\n"));
    }

    void ownLinesCarryTimeAndLevel()
    {
        ServiceLog log;
        log.error("nebula ended by itself", {{"status", "exited with status 1"}});
        const std::string text = log.text();
        QVERIFY(text.starts_with("time=\""));
        QVERIFY(text.find("level=error msg=\"nebula ended by itself\" status=\"exited with status 1\"\n") !=
                std::string::npos);
    }

    void theFileIsRotatedAndRootOnly()
    {
        QTemporaryDir dir;
        const std::filesystem::path file = dir.filePath(QStringLiteral("log.txt")).toStdString();
        {
            ServiceLog log(file, ServiceLog::Limits{50, 1 << 20, 1000});
            for (int i = 0; i < 100; ++i) {
                log.appendRaw("line " + std::to_string(i) + " .........................");
            }
        }
        struct stat info
        {
        };
        QCOMPARE(::stat(file.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600U);
        QVERIFY(info.st_size <= 1000);
        QVERIFY(std::filesystem::file_size(file.string() + ".1") <= 1000);
        // No third generation: the disk use stays at two files.
        QVERIFY(!std::filesystem::exists(file.string() + ".2"));
        // The newest line is in the current file.
        std::FILE* in = std::fopen(file.c_str(), "r");
        std::string content(4096, '\0');
        content.resize(std::fread(content.data(), 1, content.size(), in));
        std::fclose(in);
        QVERIFY(content.find("line 99 ") != std::string::npos);
    }

    void aRestartedServiceAppendsToItsFile()
    {
        QTemporaryDir dir;
        const std::filesystem::path file = dir.filePath(QStringLiteral("log.txt")).toStdString();
        ServiceLog(file).appendRaw("first run");
        ServiceLog second(file);
        second.appendRaw("second run");
        // Memory holds this run only; the file holds both.
        QCOMPARE(second.text(), std::string("second run\n"));
        QCOMPARE(std::filesystem::file_size(file), std::string("first run\nsecond run\n").size());
    }
};

QTEST_GUILESS_MAIN(TestServiceLog)
#include "tst_service_log.moc"
