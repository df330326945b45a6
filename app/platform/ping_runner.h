#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace halvex {

// How a run pings: the same settings serve the server check and the device list.
struct PingSettings
{
    int count = 3;
    std::chrono::milliseconds interval{1000};
    // The longest wait for each reply.
    std::chrono::milliseconds timeout{2000};
    int ttl = 255;
};

// What came back for one echo request: a reply has its time; a request that
// timed out has a response without one.
struct PingResponse
{
    int seq = 0;
    std::optional<QHostAddress> ip;
    std::optional<int> ttl;
    std::optional<std::chrono::microseconds> time;

    QString toString() const;
    bool operator==(const PingResponse&) const = default;
};

// The closing record of a run.
struct PingSummary
{
    int transmitted = 0;
    int received = 0;
    std::optional<std::chrono::microseconds> time;

    QString toString() const;
    bool operator==(const PingSummary&) const = default;
};

// One record of a run, in order: one per echo request (a response, or an
// error for a request that could not be sent or was refused on the way),
// then the summary.
struct PingRecord
{
    std::optional<PingResponse> response;
    std::optional<QString> error;
    std::optional<PingSummary> summary;

    static PingRecord reply(PingResponse response) { return {std::move(response), std::nullopt, std::nullopt}; }

    // The round trip of a reply in whole milliseconds, truncated; none for a
    // request that timed out, an error or the summary. A reply faster than a
    // millisecond is 0, and still a reply: the nearest hosts (a lighthouse on
    // the same network) answer that fast.
    std::optional<qint64> replyMilliseconds() const;
    static PingRecord failure(QString error) { return {std::nullopt, std::move(error), std::nullopt}; }
    static PingRecord closing(PingSummary summary) { return {std::nullopt, std::nullopt, std::move(summary)}; }

    QString toString() const;
    bool operator==(const PingRecord&) const = default;
};

// An average round trip as shown: "<1ms" under a millisecond, else "23ms".
QString latencyText(qint64 milliseconds);

// One run against one target. It delivers its records in order through
// recordReceived(), then either finished() once, after the summary, or
// failed() once when the run as a whole cannot go on. Destroying the run is
// how a listener stops listening: the run ends and nothing more is sent.
class PingRun : public QObject
{
    Q_OBJECT

public:
    ~PingRun() override = default;

    bool isDone() const { return m_done; }
    const QList<PingRecord>& records() const { return m_records; }

signals:
    void recordReceived(const halvex::PingRecord& record);
    void finished();
    void failed(const QString& error);

protected:
    PingRun() = default;

    void deliver(const PingRecord& record);
    // Delivers the summary and ends the run.
    void finish(const PingSummary& summary);
    void fail(const QString& error);

private:
    QList<PingRecord> m_records;
    bool m_done = false;
};

// Sends ICMP echo requests. One runner serves any number of runs at once.
class PingRunner
{
public:
    virtual ~PingRunner() = default;

    // Starts pinging `target`, an IPv4 or IPv6 address literal (never a name
    // to look up). A target that is not an address fails the run from the
    // event loop, like every other failure.
    virtual std::unique_ptr<PingRun> start(const QString& target, const PingSettings& settings = {}) = 0;

protected:
    PingRunner() = default;
};

} // namespace halvex
