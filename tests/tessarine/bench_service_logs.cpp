// What "/logs" costs when the service's log is full (5,000 lines / 1 MiB, as
// after weeks of running), fetched through the real control interface, and
// what appending a line costs.
// Run: build/test/bin/bench_service_logs [requests]
#include "service_under_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <httplib.h>

using namespace halvex::test;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
    ServiceUnderTest service("bench");
    // Lines of nebula's usual length, well past both caps.
    QElapsedTimer appendClock;
    appendClock.start();
    const int appended = 20000;
    for (int i = 0; i < appended; ++i) {
        service.log().appendRaw("time=\"2026-12-16T09:24:02.123456Z\" level=info msg=\"Handshake message received\" "
                                "certName=alpha durationNs=1432868 udpAddr=\"192.0.2.11:4242\" vpnIp=10.42.0." +
                                std::to_string(i % 250));
    }
    const double appendMicros = static_cast<double>(appendClock.nsecsElapsed()) / 1000.0 / appended;

    httplib::Client client("127.0.0.1", service.port());
    std::vector<double> millis;
    std::size_t bytes = 0;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto result = client.Get("/logs", httplib::Headers{{"x-secret", "bench"}});
        millis.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!result || result->status != 200) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
        bytes = result->body.size();
    }
    std::sort(millis.begin(), millis.end());
    std::printf("log kept: %zu lines, reply %zu bytes\n", service.log().lineCount(), bytes);
    std::printf("/logs over %d requests: p50 %.2f ms, p95 %.2f ms\n",
                requests,
                millis[millis.size() / 2],
                millis[std::min(millis.size() - 1, millis.size() * 95 / 100)]);
    std::printf("appending a line (memory and file): %.2f us\n", appendMicros);
    return 0;
}
