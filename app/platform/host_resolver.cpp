/*
 * Resolves a name inside a coroutine with QHostInfo's asynchronous look-up, racing the answer
 * against a time limit. A HostLookup object made for each call receives the result and re-emits it
 * as the signal that qCoro awaits. The PendingOperation callback aborts the look-up and delivers
 * an empty QHostInfo, which ends the wait. Time-outs and resolver errors become Exceptions, and
 * one static SystemHostResolver serves the whole process.
 */
#include "platform/host_resolver.h"

#include "core/errors.h"
#include "core/pending_work.h"

#include <QCoroSignal>
#include <QHostInfo>
#include <QObject>

#include <memory>

namespace halvex {

namespace {

// Receives the answer of one QHostInfo look-up as a signal a coroutine can await.
class HostLookup final : public QObject
{
    Q_OBJECT
public:
    void deliver(const QHostInfo& info) { Q_EMIT answered(info); }

Q_SIGNALS:
    void answered(const QHostInfo& info);
};

QString secondsText(std::chrono::milliseconds limit)
{
    // 1500 ms becomes "1.5" in the time-out message.
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

} // namespace

QCoro::Task<QList<QHostAddress>> SystemHostResolver::lookup(QString name, std::chrono::milliseconds limit)
{
    auto receiver = std::make_unique<HostLookup>();
    const int lookupId = QHostInfo::lookupHost(name, receiver.get(), &HostLookup::deliver);
    const PendingOperation pending([lookup = receiver.get(), lookupId] {
        QHostInfo::abortHostLookup(lookupId);
        lookup->deliver(QHostInfo(lookupId));
    });
    // An empty optional means the limit passed before answered fired.
    const auto answer = co_await qCoro(receiver.get(), &HostLookup::answered, limit);
    pending.throwIfCancelled();
    if (!answer.has_value()) {
        // Aborting drops the late answer of the look-up that is still running.
        QHostInfo::abortHostLookup(lookupId);
        throw Exception(QStringLiteral("DNS lookup of ") + name + QStringLiteral(" timed out after ") +
                        secondsText(limit) + QStringLiteral("s"));
    }
    const QHostInfo& info = *answer;
    if (info.error() != QHostInfo::NoError) {
        throw Exception(info.errorString());
    }
    co_return info.addresses();
}

HostResolver& systemHostResolver()
{
    static SystemHostResolver resolver;
    return resolver;
}

} // namespace halvex

#include "host_resolver.moc"
