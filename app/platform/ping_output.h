#pragma once

#include "platform/ping_runner.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QStringView>

#include <chrono>
#include <optional>

namespace halvex {

// One line of the ping program's output (iputils, with -n -O).
struct PingOutputLine
{
    enum class Kind
    {
        other,
        reply,
        noAnswer,
        error,
        summary
    };

    Kind kind = Kind::other;
    int seq = 0;
    std::optional<QHostAddress> from;
    std::optional<int> ttl;
    std::optional<std::chrono::microseconds> time;
    QString errorText;
    int transmitted = 0;
    int received = 0;
    std::optional<std::chrono::microseconds> total;
};

PingOutputLine parsePingOutputLine(QStringView line);

// Turns the program's output into the runner's records: one per request in
// request order (a request is settled by its reply or error, or as timed out
// once the statistics arrive), then the summary.
class PingOutputReader final
{
public:
    // Records settled by `line`, in order.
    QList<PingRecord> feed(QStringView line);
    bool hasSummary() const { return m_summarized; }

private:
    QList<PingRecord> takeSettled();

    QMap<int, PingRecord> m_settled;
    int m_next = 1;
    bool m_summarized = false;
};

} // namespace halvex
