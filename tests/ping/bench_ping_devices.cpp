// Pinging a large device list: the app's ping runner against N loopback
// addresses at once (3 echoes each, the device list's settings), beside the
// `ping` command run once per address. Prints the CPU time (user + system,
// this process and its children) and the wall time of each. Run as root so
// the runner may use its raw socket, the way it pings on a desktop whose
// distribution allows datagram ICMP:
//   bench_ping_devices [count] [parallel ping commands]
#include "platform/linux/linux_ping_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace halvex;

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpuAll()
{
    return cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
}

// 127.0.0.0/8 answers on every address.
QString loopbackAddress(int i)
{
    return QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int parallel = argc > 2 ? std::atoi(argv[2]) : 50;
    const PingSettings settings;

    // The runner: every address at once, as the device list does.
    double runnerCpu = 0;
    qint64 runnerWall = 0;
    int replies = 0;
    {
        LinuxPingRunner runner;
        QEventLoop loop;
        std::vector<std::unique_ptr<PingRun>> runs;
        int done = 0;
        const double before = cpuAll();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < count; ++i) {
            runs.push_back(runner.start(loopbackAddress(i), settings));
            PingRun* run = runs.back().get();
            QObject::connect(run, &PingRun::recordReceived, run, [&replies](const PingRecord& record) {
                replies += record.response && record.response->time ? 1 : 0;
            });
            QObject::connect(run, &PingRun::finished, run, [&done, &loop, count] {
                if (++done == count) {
                    loop.quit();
                }
            });
            QObject::connect(run, &PingRun::failed, run, [&done, &loop, count] {
                if (++done == count) {
                    loop.quit();
                }
            });
        }
        // An event loop that sleeps while nothing is due: processEvents() with
        // a time limit would spin, and its CPU would count as the runner's.
        if (done < count) {
            loop.exec();
        }
        runnerWall = wall.elapsed();
        runnerCpu = cpuAll() - before;
    }

    // The command, once per address, `parallel` at a time.
    double commandCpu = 0;
    qint64 commandWall = 0;
    {
        const double before = cpuAll();
        QElapsedTimer wall;
        wall.start();
        int next = 0;
        std::vector<std::unique_ptr<QProcess>> running;
        while (next < count || !running.empty()) {
            while (next < count && static_cast<int>(running.size()) < parallel) {
                auto process = std::make_unique<QProcess>();
                process->start(QStringLiteral("ping"),
                               {QStringLiteral("-n"),
                                QStringLiteral("-q"),
                                QStringLiteral("-c"),
                                QString::number(settings.count),
                                QStringLiteral("-i"),
                                QString::number(settings.interval.count() / 1000.0),
                                QStringLiteral("-W"),
                                QString::number(settings.timeout.count() / 1000),
                                loopbackAddress(next++)});
                running.push_back(std::move(process));
            }
            running.front()->waitForFinished(-1);
            running.erase(running.begin());
        }
        commandWall = wall.elapsed();
        commandCpu = cpuAll() - before;
    }

    std::printf("%d addresses, %d echoes each\n", count, settings.count);
    std::printf("ping runner     %8.3f s CPU  %7lld ms wall  %d replies\n",
                runnerCpu,
                static_cast<long long>(runnerWall),
                replies);
    std::printf("ping per device %8.3f s CPU  %7lld ms wall\n", commandCpu, static_cast<long long>(commandWall));
    return 0;
}
