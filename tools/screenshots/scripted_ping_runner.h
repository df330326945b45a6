#pragma once

#include "platform/ping_runner.h"

#include <QHash>
#include <QTimer>

namespace halvex::screenshots {

// Answers every ping with the same round-trip time, at once; targets listed
// in `lost` never answer and targets in `hanging` stay unanswered for good.
class ScriptedPingRunner final : public PingRunner
{
public:
    std::chrono::microseconds time{23'400};
    QStringList lost;
    QStringList hanging;

    std::unique_ptr<PingRun> start(const QString& target, const PingSettings& settings) override
    {
        if (hanging.contains(target)) {
            return std::make_unique<Run>();
        }
        return std::make_unique<Run>(target, settings, lost.contains(target) ? std::nullopt : std::optional(time));
    }

private:
    class Run final : public PingRun
    {
    public:
        Run() = default;
        Run(const QString& target, const PingSettings& settings, std::optional<std::chrono::microseconds> time)
        {
            QTimer::singleShot(0, this, [this, target, settings, time] {
                for (int seq = 0; seq < settings.count; ++seq) {
                    deliver(PingRecord::reply({seq, QHostAddress(target), 64, time}));
                }
                finish({settings.count,
                        time ? settings.count : 0,
                        time ? std::optional(*time * settings.count) : std::nullopt});
            });
        }
    };
};

} // namespace halvex::screenshots
