/*
 * Reads a merged snapshot through its order vector, where appLineBit picks the log and the low
 * bits give the line's index in that LogText. An id adds the log's first id to that index, and app
 * ids also set the top bit, which keeps them apart from non-negative service ids. Filtering marks
 * the matching lines of each log once, then walks the order to collect positions.
 */
#include "logs/combined_log.h"

#include "logs/log_search.h"

namespace halvex {

namespace {

constexpr quint64 appIdBit = quint64(1) << 63;

// Gives one flag per line of `text`, true for each index matchingLines reports; any index it does
// not report stays false.
std::vector<bool> marked(const LogText& text, const LogSearch& search, const std::function<bool()>& cancelled)
{
    std::vector<bool> passing(static_cast<std::size_t>(text.size()), false);
    for (qsizetype i : search.matchingLines(text, 0, cancelled)) {
        passing[static_cast<std::size_t>(i)] = true;
    }
    return passing;
}

} // namespace

// An empty snapshot still owns a Data, so size() and the other readers can dereference d without a
// null check.
CombinedLog::CombinedLog()
    : d(std::make_shared<const Data>())
{
}

CombinedLog::CombinedLog(
    LogText service, qint64 serviceFirstId, LogText app, qint64 appFirstId, std::vector<quint32> order)
    : d(std::make_shared<const Data>(
          Data{std::move(service), serviceFirstId, std::move(app), appFirstId, std::move(order)}))
{
}

// Wraps plain lines as a snapshot with only service lines in identity order; for example, three
// lines give order {0, 1, 2} and ids 0 to 2.
CombinedLog CombinedLog::fromServiceLines(const QStringList& lines)
{
    std::vector<quint32> order(static_cast<std::size_t>(lines.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<quint32>(i);
    }
    return CombinedLog(LogText::fromLines(lines), 0, LogText(), 0, std::move(order));
}

QString CombinedLog::line(qsizetype i) const
{
    const quint32 entry = d->order[static_cast<std::size_t>(i)];
    return (entry & appLineBit) != 0 ? d->app.line(entry & ~appLineBit) : d->service.line(entry);
}

LogLevelFields CombinedLog::levelFields(qsizetype i) const
{
    const quint32 entry = d->order[static_cast<std::size_t>(i)];
    return (entry & appLineBit) != 0 ? d->app.levelFields(entry & ~appLineBit) : d->service.levelFields(entry);
}

quint64 CombinedLog::id(qsizetype i) const
{
    const quint32 entry = d->order[static_cast<std::size_t>(i)];
    if ((entry & appLineBit) != 0) {
        // With appFirstId 10, entry 0x80000002 gives id 2^63 | 12.
        return appIdBit | static_cast<quint64>(d->appFirstId + (entry & ~appLineBit));
    }
    return static_cast<quint64>(d->serviceFirstId + entry);
}

std::vector<quint64> CombinedLog::ids() const
{
    std::vector<quint64> result(d->order.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = id(static_cast<qsizetype>(i));
    }
    return result;
}

QStringList CombinedLog::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        lines.append(line(i));
    }
    return lines;
}

std::vector<qsizetype> CombinedLog::matching(const LogFilter& filter, const std::function<bool()>& cancelled) const
{
    // Both logs are filtered in full before the walk, so each line is tested once wherever the
    // order places it.
    const LogSearch search(filter);
    const std::vector<bool> service = marked(d->service, search, cancelled);
    const std::vector<bool> app = marked(d->app, search, cancelled);
    std::vector<qsizetype> shown;
    for (std::size_t i = 0; i < d->order.size(); ++i) {
        const quint32 entry = d->order[i];
        const bool passes = (entry & appLineBit) != 0 ? app[entry & ~appLineBit] : service[entry];
        if (passes) {
            shown.push_back(static_cast<qsizetype>(i));
        }
    }
    return shown;
}

} // namespace halvex
