#pragma once

#include "platform/ping_runner.h"
#include "screens/devices/device_list_model.h"

#include <QString>

#include <functional>

namespace halvex {

// Reads the records of one device's ping run and decides the marker: at
// least two replies make it reachable, however fast they came back. Every
// record leaves a "[Ping] " line on the console.
class DevicePingTally final
{
public:
    // Echo requests a run sends; the console lines count against it.
    static constexpr int requestCount = 3;

    DevicePingTally(QString ip, std::function<void(const QString&)> console);

    void take(const PingRecord& record);
    // The run ended: success or failed, with the closing line.
    PingStatus finish();
    // The run failed as a whole.
    PingStatus fail(const QString& error);

    int countedReplies() const { return m_counted; }
    // Truncated average of the counted replies; none without any.
    std::optional<int> averageMs() const;

private:
    void out(const QString& text) const;

    QString m_ip;
    std::function<void(const QString&)> m_console;
    int m_counted = 0;
    qint64 m_sumMs = 0;
};

} // namespace halvex
