#pragma once

#include <QObject>

class QSocketNotifier;

namespace halvex {

// Ends the event loop cleanly (exit status 0) on SIGTERM and SIGINT, as
// session managers and terminals expect. The signal handler only writes to a
// pipe; the loop picks that up like any other event. One instance per process.
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void onSignalReceived();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace halvex
