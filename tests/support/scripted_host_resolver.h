#pragma once

#include "core/errors.h"

#include "platform/host_resolver.h"

#include <QCoroTimer>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace halvex::test {

// Answers look-ups from a script, in the order the addresses are given, so
// tests can shape dual-stack and overlay answers without any real DNS. A
// name without a script fails like an unknown host; a delay longer than the
// limit behaves as a time-out.
class ScriptedHostResolver final : public HostResolver
{
public:
    struct Answer
    {
        QStringList addresses;
        std::chrono::milliseconds delay{0};
    };

    void script(const QString& name, QStringList addresses, std::chrono::milliseconds delay = {})
    {
        m_answers.insert(name, Answer{std::move(addresses), delay});
    }

    const QStringList& lookedUp() const { return m_lookedUp; }

    QCoro::Task<QList<QHostAddress>> lookup(QString name, std::chrono::milliseconds limit) override
    {
        m_lookedUp.append(name);
        const Answer answer = m_answers.value(name, Answer{{}, std::chrono::milliseconds{-1}});
        if (answer.delay.count() < 0) {
            throw Exception(QStringLiteral("Host not found"));
        }
        if (answer.delay.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::min(answer.delay, limit));
            co_await timer;
            if (answer.delay >= limit) {
                throw Exception(QStringLiteral("DNS lookup of ") + name + QStringLiteral(" timed out"));
            }
        }
        QList<QHostAddress> addresses;
        for (const QString& address : answer.addresses) {
            addresses.append(QHostAddress(address));
        }
        co_return addresses;
    }

private:
    QHash<QString, Answer> m_answers;
    QStringList m_lookedUp;
};

} // namespace halvex::test
