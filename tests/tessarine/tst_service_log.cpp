// The service log stays bounded in memory and on disk, however long the
// service runs, and keeps its file root-only.
#include "base/service_log.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
