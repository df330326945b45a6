#pragma once

#include "logs/log_filter.h"
#include "logs/log_level_fields.h"
#include "logs/log_text.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace halvex {

// The service log and the app log merged in time order, as one unchanging
// snapshot: the two logs' texts (shared, not copied) and the order in which
// their lines are read. Cheap to copy and safe to read from another thread.
//
// Each line has an id that stays the same from one snapshot to the next
// while the line is there, so a reader can tell which lines came and went.
class CombinedLog final
{
public:
    // An entry of the order: the index of a line in its log, with this bit
    // set for the app log's lines.
    static constexpr quint32 appLineBit = 0x8000'0000u;

    CombinedLog();

    // `serviceFirstId` and `appFirstId` are the ids of the first line of each
    // log; the lines after it take the ids that follow.
    CombinedLog(LogText service, qint64 serviceFirstId, LogText app, qint64 appFirstId, std::vector<quint32> order);

    static CombinedLog fromServiceLines(const QStringList& lines);

    qsizetype size() const { return static_cast<qsizetype>(d->order.size()); }
    bool isEmpty() const { return size() == 0; }

    QString line(qsizetype i) const;
    LogLevelFields levelFields(qsizetype i) const;
    quint64 id(qsizetype i) const;
    std::vector<quint64> ids() const;

    QStringList toStringList() const;
    bool isSharedWith(const CombinedLog& other) const { return d == other.d; }

    // The positions of the lines that pass the filter, in order. A search
    // asked to stop gives what it has.
    std::vector<qsizetype> matching(const LogFilter& filter, const std::function<bool()>& cancelled = {}) const;

private:
    struct Data
    {
        LogText service;
        qint64 serviceFirstId = 0;
        LogText app;
        qint64 appFirstId = 0;
        std::vector<quint32> order;
    };
    std::shared_ptr<const Data> d;
};

} // namespace halvex
