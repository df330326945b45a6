// Time from a handshake line appearing in the service log to "Connected",
// with and without the log poll while connecting, against the scriptable
// service with the production refresh periods.
// Run: build/dev/bin/bench_handshake [runs]
#include "home_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace halvex;
using namespace halvex::test;

namespace {

// Sorts a copy and takes the index rounded half up: with 20 values and p = 0.95, 0.95 * 19 + 0.5 =
// 18.55, so the value at index 18; the min clamps the index to the last element.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

// Each measurement builds its own fixture, client and page, so the two poll settings start from
// the same state.
std::vector<double> measure(std::chrono::milliseconds connectingPoll, int runs)
{
    HomeFixture f;
    HomeFixture::storeConfiguration();
    // The service client's production periods, except the start-up pause.
    DesktopVpnServiceOptions options = f.standIns.options(f.service, u"bench-secret"_qs);
    // ServiceTimings{} restores the production periods; only the start-up and after-stop pauses
    // are zeroed, so they do not add to each run.
    options.timings = ServiceTimings{};
    options.timings.startupProbeDelay = 0ms;
    options.timings.afterStopDelay = 0ms;
    f.page.reset();
    f.client = std::make_unique<DesktopVpnService>(options);

    HomeTimings timings; // production periods
    timings.connectingLogPoll = connectingPoll;
    timings.errorStopPause = 0ms;
    VpnHomePageState& page = f.makePage({}, timings);
    if (!f.startReady()) {
        qFatal("start-up did not end");
    }

    std::vector<double> latencies;
    // The fixed seed gives both measurements the same sequence of waits, so their latencies are
    // compared under identical delays.
    QRandomGenerator random(7);
    for (int run = 0; run < runs; ++run) {
        f.setServiceStatus(u"disconnected"_qs);
        awaitTask(page._disconnect());

        awaitTask(page._connect());
        f.setServiceStatus(u"connected"_qs);
        // The tunnel needs a moment before a peer answers.
        QTest::qWait(200 + static_cast<int>(random.bounded(800)));
        f.appendServiceLog(handshakeLine());
        // The clock starts right after the line is appended, so it measures only how long the page
        // takes to show Connected.
        QElapsedTimer clock;
        clock.start();
        if (!QTest::qWaitFor([&page] { return page.statusWord() == u"Connected"; }, 30000)) {
            qFatal("no Connected within 30 s");
        }
        latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::fprintf(stderr, "  run %d: %.0f ms\n", run + 1, latencies.back());
    }
    return latencies;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // No argument means 20 runs; a non-numeric, zero or negative argument becomes 1 through the
    // max.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    for (const auto& [label, poll] :
         {std::pair{"with the 500 ms connecting poll", 500ms}, std::pair{"without it", 0ms}}) {
        std::fprintf(stderr, "%s:\n", label);
        const std::vector<double> latencies = measure(poll, runs);
        // Summaries go to stdout and per-run progress goes to stderr, so stdout holds one line per
        // setting.
        std::printf("handshake to Connected, %s, %d runs: p50 %.0f ms, p95 %.0f ms\n",
                    label,
                    runs,
                    percentile(latencies, 0.5),
                    percentile(latencies, 0.95));
        std::fflush(stdout);
    }
    return 0;
}
