// Log timestamps and the log merge: parts are the service log before and
// after a refresh, then the app log. Merging after an incremental refresh
// must give what a fresh merge gives, and both must be the lines of the two
// logs ordered by timestamp, service lines first at equal times.

#include "logs/log_merge.h"

#include "../support/fuzz_input.h"
#include "logs/log_timestamps.h"
#include "logs/service_log.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace halvex;

const QDate today(2026, 12, 16);

// The documented order, computed the slow way.
QStringList expectedOrder(const QStringList& service, const QStringList& app)
{
    std::vector<std::tuple<qint64, int, qsizetype>> keys;
    qint64 carried = 0;
    for (qsizetype i = 0; i < service.size(); ++i) {
        if (const auto stamp = LogTimestamps::lineTimestamp(service[i])) {
            carried = stamp->toMSecsSinceEpoch();
        }
        keys.emplace_back(carried, 0, i);
    }
    carried = 0;
    for (qsizetype i = 0; i < app.size(); ++i) {
        if (const auto stamp = LogTimestamps::parseLogTimestamp(app[i], today)) {
            carried = stamp->toMSecsSinceEpoch();
        }
        keys.emplace_back(carried, 1, i);
    }
    std::stable_sort(keys.begin(), keys.end());
    QStringList lines;
    for (const auto& [msecs, source, index] : keys) {
        lines.append(source == 0 ? service[index] : app[index]);
    }
    return lines;
}

QStringList linesOf(const QByteArray& part)
{
    return part.isEmpty() ? QStringList() : QString::fromUtf8(part).split(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> input = fuzz::parts(fuzz::bytes(data, size), 3);
    const QStringList before = linesOf(input[0]);
    const QStringList after = linesOf(input[1]);
    const QStringList app = linesOf(input[2]);

    for (const QStringList* lines : {&before, &after, &app}) {
        for (const QString& line : *lines) {
            (void)LogTimestamps::timeFieldValue(line);
            (void)LogTimestamps::appPrefixTime(line);
            if (const auto stamp = LogTimestamps::lineTimestamp(line); stamp && !stamp->isValid()) {
                fuzz::fail("a timestamp that is not a valid date and time");
            }
        }
    }

    // The service log as the app holds it: a refresh that continues the
    // earlier text keeps the lines they share and only reads what is new.
    ServiceLog log;
    LogMerge incremental;
    incremental.serviceChanged(log, log.replace(before.join(QLatin1Char('\n'))));
    for (const QString& line : app) {
        incremental.appendAppLine(line);
    }
    (void)incremental.combined(today);
    incremental.serviceChanged(log, log.replace(after.join(QLatin1Char('\n'))));
    const QStringList service = log.lines().toStringList();

    LogMerge fresh;
    fresh.setServiceLines(service);
    for (const QString& line : app) {
        fresh.appendAppLine(line);
    }

    const QStringList merged = incremental.combined(today).toStringList();
    if (merged != fresh.combined(today).toStringList()) {
        fuzz::fail("an incremental refresh merges differently from a fresh one");
    }
    if (merged != expectedOrder(service, app)) {
        fuzz::fail("the merge is not in timestamp order");
    }

    if (!app.isEmpty()) {
        incremental.dropOldestAppLine();
        if (incremental.combined(today).toStringList() != expectedOrder(service, app.mid(1))) {
            fuzz::fail("dropping the oldest app line merges wrongly");
        }
    }
    return 0;
}
