#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace halvex {

class VpnHomePageState;

// Waits until a condition on the home page holds, looked at each time the
// page's state changes, or until a limit passes: a command ends the moment
// the answer it waits for arrives, not at the next look.
class PageWait final : public QObject
{
    Q_OBJECT

public:
    // True when `done` held before the limit passed and the page still exists.
    static QCoro::Task<bool> until(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit);

signals:
    void ended();

private:
    PageWait(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit);
    void look();
    void end();

    QPointer<VpnHomePageState> m_page;
    std::function<bool()> m_done;
    QTimer m_limit;
    bool m_ended = false;
    bool m_held = false;
};

} // namespace halvex
