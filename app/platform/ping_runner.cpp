/*
 * Formats ping records as text and enforces the delivery rules of a run. Once a run is done,
 * deliver, finish and fail return without effect, so nothing is recorded or emitted after
 * finished() or failed().
 */
#include "platform/ping_runner.h"

namespace halvex {

namespace {

QString milliseconds(std::chrono::microseconds time)
{
    // Three decimals, so 45 microseconds prints as "0.045 ms".
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 3) + QStringLiteral(" ms");
}

} // namespace

QString PingResponse::toString() const
{
    QString text = QStringLiteral("PingResponse(seq:") + QString::number(seq);
    if (ip) {
        text += QStringLiteral(", ip:") + ip->toString();
    }
    if (ttl) {
        text += QStringLiteral(", ttl:") + QString::number(*ttl);
    }
    if (time) {
        text += QStringLiteral(", time:") + milliseconds(*time);
    } else {
        text += QStringLiteral(", timed out");
    }
    return text + u')';
}

QString PingSummary::toString() const
{
    QString text = QStringLiteral("PingSummary(transmitted:") + QString::number(transmitted) +
                   QStringLiteral(", received:") + QString::number(received);
    if (time) {
        text += QStringLiteral(", time:") + milliseconds(*time);
    }
    return text + u')';
}

QString PingRecord::toString() const
{
    if (response) {
        return response->toString();
    }
    if (summary) {
        return summary->toString();
    }
    return QStringLiteral("PingError(") + error.value_or(QString()) + u')';
}

std::optional<qint64> PingRecord::replyMilliseconds() const
{
    if (!response || !response->time) {
        return std::nullopt;
    }
    // Integer division truncates: 1999 microseconds gives 1, and 999 gives 0.
    return response->time->count() / 1000;
}

QString latencyText(qint64 milliseconds)
{
    return milliseconds < 1 ? QStringLiteral("<1ms") : QString::number(milliseconds) + QStringLiteral("ms");
}

void PingRun::deliver(const PingRecord& record)
{
    if (m_done) {
        return;
    }
    m_records.append(record);
    emit recordReceived(record);
}

void PingRun::finish(const PingSummary& summary)
{
    if (m_done) {
        return;
    }
    // The summary goes through deliver while m_done is still false, so it is recorded and emitted
    // before finished().
    deliver(PingRecord::closing(summary));
    m_done = true;
    emit finished();
}

void PingRun::fail(const QString& error)
{
    if (m_done) {
        return;
    }
    // A failure adds no record; records() keeps what was delivered up to this point.
    m_done = true;
    emit failed(error);
}

} // namespace halvex
