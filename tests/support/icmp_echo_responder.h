#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

class QSocketNotifier;

namespace halvex::test {

// Answers IPv4 echo requests itself, each after the delay its script gives
// (or never), so tests get replies of a chosen round-trip time. Only inside
// a PrivateNetwork: it turns the namespace's own echo replies off while it
// lives and back on when it goes.
class IcmpEchoResponder final : public QObject
{
    Q_OBJECT

public:
    // The nth request seen gets delays[n % size]; none drops it.
    explicit IcmpEchoResponder(QList<std::optional<std::chrono::milliseconds>> delays);
    ~IcmpEchoResponder() override;

    bool isReady() const { return m_fd >= 0; }
    int requestsSeen() const { return m_seen; }

private:
    void readRequests();

    QList<std::optional<std::chrono::milliseconds>> m_delays;
    int m_fd = -1;
    int m_seen = 0;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace halvex::test
