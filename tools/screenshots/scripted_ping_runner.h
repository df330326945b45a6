/*
 * Lets ping screens run without the network: each run, on the next event-loop pass, delivers
 * settings.count replies that all carry the fixed time, then finishes.
 */
#pragma once

#include "platform/ping_runner.h"

#include <QTimer>

namespace halvex::screenshots {

// Answers every ping with the same round-trip time, at once.
class ScriptedPingRunner final : public PingRunner
{
public:
    // 23,400 microseconds, which is 23.4 ms per reply.
    std::chrono::microseconds time{23'400};

    std::unique_ptr<PingRun> start(const QString& target, const PingSettings& settings) override
    {
        return std::make_unique<Run>(target, settings, time);
    }

private:
    class Run final : public PingRun
    {
    public:
        Run(const QString& target, const PingSettings& settings, std::chrono::microseconds time)
        {
            // The zero-delay timer belongs to the run, so delivery happens after start has
            // returned and the caller has connected. Destroying the run first drops it.
            QTimer::singleShot(0, this, [this, target, settings, time] {
                for (int seq = 0; seq < settings.count; ++seq) {
                    deliver(PingRecord::reply({seq, QHostAddress(target), 64, time}));
                }
                // With count 4, finish gets 4, 4 and 93,600 microseconds.
                finish({settings.count, settings.count, time * settings.count});
            });
        }
    };
};

} // namespace halvex::screenshots
