// Benchmark (reported, never asserted): the "/status" round trip of the real
// service program, quiet and while another local user keeps 1,000 idle and
// 4 trickling connections open against it (reopening each one the service
// drops), and the service's resident memory before and after.
//
//   bench_control_flood [ROUND_TRIPS]
#include "raw_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace halvex::test;

namespace {

const char* const secret = "bench-secret";

// The port is released when probe goes out of scope, so the service can be told to listen on it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A line such as "VmRSS:    12345 kB" gives 12345. The function returns -1 if the file cannot be
// opened or has no such line.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

struct RoundTrips
{
    double p50Ms = 0;
    double p99Ms = 0;
    int failed = 0;
};

// Each round trip uses a fresh client and so a new connection, timed around the request alone.
// Failed or non-200 replies are counted and left out of the times.
RoundTrips measure(quint16 port, int count)
{
    std::vector<double> times;
    RoundTrips result;
    for (int i = 0; i < count; ++i) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
        const auto start = std::chrono::steady_clock::now();
        const auto reply = client.Get("/status", httplib::Headers{{"x-secret", secret}});
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (!reply || reply->status != 200) {
            ++result.failed;
            continue;
        }
        times.push_back(took.count());
    }
    if (times.empty()) {
        return result;
    }
    std::sort(times.begin(), times.end());
    // With 500 sorted samples, p50 is element 250 and p99 element 495. The min keeps small counts
    // in range: one sample gives index 0 for both.
    result.p50Ms = times[times.size() / 2];
    result.p99Ms = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return result;
}

// Keeps `idle` silent connections and `slow` trickling ones open, opening a
// new one for each the service closes, until told to stop.
class Flood final
{
public:
    // The thread starts here, after m_running and m_reopened are initialised, because both are
    // declared before m_thread.
    Flood(quint16 port, int idle, int slow)
        : m_thread([this, port, idle, slow] { run(port, idle, slow); })
    {
    }
    ~Flood()
    {
        // The loop rechecks m_running after each pass, so join() waits for at most the current
        // pass.
        m_running = false;
        m_thread.join();
    }
    int reopened() const { return m_reopened; }

private:
    void run(quint16 port, int idle, int slow)
    {
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < idle + slow; ++i) {
            connections.push_back(std::make_unique<RawConnection>(port));
        }
        auto lastByte = std::chrono::steady_clock::now();
        while (m_running) {
            for (auto& connection : connections) {
                // Each connection the service closed is replaced at once, so the flood keeps its
                // full number open.
                if (connection->closedByServer(0)) {
                    connection = std::make_unique<RawConnection>(port);
                    ++m_reopened;
                }
            }
            // Once a second, each slow connection sends one more byte. These come after the idle
            // ones in the vector, and the trickle keeps each one an unfinished request.
            if (std::chrono::steady_clock::now() - lastByte > std::chrono::seconds(1)) {
                lastByte = std::chrono::steady_clock::now();
                for (int i = idle; i < idle + slow; ++i) {
                    connections[static_cast<std::size_t>(i)]->sendSome("G");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic_bool m_running = true;
    std::atomic_int m_reopened = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // A given count is at least 10, and anything non-numeric also gives 10; with no argument it is
    // 500.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    // The soft open-file limit is raised to the hard one, since the flood alone holds over a
    // thousand sockets in this process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    QDir().mkpath(state);
    // The state directory and the secret file in it are made owner-only; measure() sends the same
    // secret in its x-secret header.
    QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile secretFile(state + QStringLiteral("/secret"));
    secretFile.open(QIODevice::WriteOnly);
    secretFile.write(secret);
    secretFile.close();
    secretFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const quint16 port = freePort();
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), state);
    environment.insert(QStringLiteral("TESSARINE_INSTALL_DIR"), dir.filePath(QStringLiteral("bin")));
    environment.insert(QStringLiteral("TESSARINE_CONTROL_PORT"), QString::number(port));
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(TESSARINE_BINARY), {QStringLiteral("run")});
    if (!service.waitForStarted()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Polls until one /status round trip succeeds, at most 200 tries 50 ms apart. If none
    // succeeds, it goes on to measure anyway.
    for (int i = 0; i < 200 && measure(port, 1).failed > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    measure(port, 20); // warm up
    const long rssBefore = residentKiB(service.processId());
    const RoundTrips quiet = measure(port, count);
    RoundTrips flooded;
    long rssDuring = 0;
    int reopened = 0;
    {
        Flood flood(port, 1000, 4);
        // Gives the flood two seconds to open its connections before timing begins.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        flooded = measure(port, count);
        rssDuring = residentKiB(service.processId());
        reopened = flood.reopened();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rssAfter = residentKiB(service.processId());

    std::printf("/status round trips: %d each, a new connection every time\n", count);
    std::printf("%-44s %10s %10s %8s\n", "", "p50 ms", "p99 ms", "failed");
    std::printf("%-44s %10.3f %10.3f %8d\n", "quiet", quiet.p50Ms, quiet.p99Ms, quiet.failed);
    std::printf("%-44s %10.3f %10.3f %8d\n",
                "1,000 idle + 4 trickling connections kept open",
                flooded.p50Ms,
                flooded.p99Ms,
                flooded.failed);
    std::printf("hostile connections the service dropped and the flood reopened: %d\n", reopened);
    std::printf(
        "service RSS: %ld KiB before, %ld KiB under the flood, %ld KiB after\n", rssBefore, rssDuring, rssAfter);
    // The exit code is 0 whether or not the service ended within the 10 seconds.
    service.terminate();
    service.waitForFinished(10000);
    return 0;
}
