// Time from "connect" to "Connected" against the lab, split into its parts:
//   processing  connect pressed → the service starts nebula (the document is
//               read and processed, static hosts probed, "/start" sent)
//   start       nebula started → its interface is up ("/start" answers)
//   handshake   interface up → the lighthouse's handshake arrives
//   detection   handshake line → the controller shows "Connected"
// The service's own timestamps (microseconds) mark the middle steps.
// Run as root inside the lab's client namespace, with the service's places
// moved as in the end-to-end tests:
//   sudo lab/up
//   sudo env TESSARINE_STATE_DIR=/tmp/s TESSARINE_INSTALL_DIR=/tmp/b ip netns exec hxlab-client
//       build/test/bin/bench_connect /tmp/halvex-lab-hxlab/client.yml 20 [--no-events]
// --no-events polls the service as the protocol does, without its events.
#include "controller/vpn_home_page_state.h"
#include "support/await_task.h"

#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace halvex;
using namespace halvex::test;

namespace {

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

std::optional<QDateTime> lineTime(const QString& line)
{
    static const QRegularExpression time(QStringLiteral("time=\"([^\"]+)\""));
    const QRegularExpressionMatch match = time.match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString text = match.captured(1);
    // Milliseconds are enough here; Qt reads three fraction digits.
    const QRegularExpression fraction(QStringLiteral("\\.(\\d{3})\\d*"));
    text.replace(fraction, QStringLiteral(".\\1"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

// The time of the first line after `from` that contains `text`.
std::optional<QDateTime> firstAfter(const QStringList& lines, qsizetype& from, const QString& text)
{
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines.at(i).contains(text)) {
            from = i + 1;
            return lineTime(lines.at(i));
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: bench_connect DOCUMENT.yml [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool events = !(argc > 3 && QByteArray(argv[3]) == "--no-events");
    QFile documentFile(QString::fromLocal8Bit(argv[1]));
    if (!documentFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir settings;
    ConfigService::setStorePath(settings.filePath(QStringLiteral("halvex-cloud.ini")));

    DesktopVpnServiceOptions serviceOptions;
    serviceOptions.useEvents = events;
    DesktopVpnService service(serviceOptions);
    VpnHomePageState::Facilities facilities;
    facilities.vpnService = &service;
    VpnHomePageState::Options options;
    options.checkForUpdates = false;
    VpnHomePageState page(facilities, options);
    page.start();
    const auto settled = [&page] {
        return page.initialized() || page.initializationError().has_value();
    };
    [[maybe_unused]] const bool first = QTest::qWaitFor(settled, 120000);
    if (page.pairingRejected()) {
        // A service installed by someone else: take it over, as "Re-pair" does.
        awaitTask(page._repairServicePairing());
        [[maybe_unused]] const bool again = QTest::qWaitFor(settled, 120000);
    }
    if (!page.initialized()) {
        std::fprintf(
            stderr, "The service did not start: %s\n", qPrintable(page.initializationError().value_or(QString())));
        return 1;
    }
    awaitTask(page._saveConfig(QString::fromUtf8(documentFile.readAll())));

    std::vector<double> processing, start, handshake, detection, total;
    for (int run = 0; run < runs; ++run) {
        awaitTask(page._disconnect());
        const qsizetype mark = page.serviceLogLines().size();
        // The moment the controller changes to "Connected", taken in its own
        // signal: the wait below looks only every few milliseconds.
        QDateTime shown;
        const QMetaObject::Connection watching =
            QObject::connect(&page, &VpnHomePageState::stateChanged, &page, [&page, &shown] {
                if (!shown.isValid() && page.statusWord() == u"Connected") {
                    shown = QDateTime::currentDateTimeUtc();
                }
            });
        const QDateTime pressed = QDateTime::currentDateTimeUtc();
        awaitTask(page._connect());
        const bool settledNow = QTest::qWaitFor(
            [&page] { return page.statusWord() == u"Connected" || page.statusWord() == u"Error"; }, 60000);
        QObject::disconnect(watching);
        if (!settledNow || page.statusWord() != u"Connected" || !shown.isValid()) {
            std::fprintf(stderr, "run %d: %s\n", run, qPrintable(page.statusWord()));
            return 1;
        }
        const QStringList lines = QString(awaitTask(service.getLogs())).split(u'\n', Qt::SkipEmptyParts);
        qsizetype at = std::min(mark, lines.size());
        // The service's log may have been cut at the front: look from the
        // last start on.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).contains(QLatin1String("msg=\"Starting nebula\""))) {
                at = i;
                break;
            }
        }
        const auto started = firstAfter(lines, at, QStringLiteral("msg=\"Starting nebula\""));
        const auto up = firstAfter(lines, at, QStringLiteral("Nebula interface is active"));
        const auto answered = firstAfter(lines, at, QStringLiteral("Handshake message received"));
        if (!started || !up || !answered) {
            std::fprintf(stderr, "run %d: the service log lacks the start or the handshake\n", run);
            return 1;
        }
        processing.push_back(static_cast<double>(pressed.msecsTo(*started)));
        start.push_back(static_cast<double>(started->msecsTo(*up)));
        handshake.push_back(static_cast<double>(up->msecsTo(*answered)));
        detection.push_back(static_cast<double>(answered->msecsTo(shown)));
        total.push_back(static_cast<double>(pressed.msecsTo(shown)));
    }
    awaitTask(page._disconnect());

    std::printf("%d runs%s, milliseconds: name p50 p95\n", runs, events ? "" : ", polling");
    const auto row = [](const char* name, const std::vector<double>& values) {
        std::printf("%-12s %7.0f %7.0f\n", name, percentile(values, 0.5), percentile(values, 0.95));
    };
    row("processing", processing);
    row("start", start);
    row("handshake", handshake);
    row("detection", detection);
    // connect pressed → "Connected"
    row("total", total);
    return 0;
}
