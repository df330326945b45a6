#pragma once

#include <QWidget>

namespace halvex {

class ProgressRing;
class ToggleSwitch;

// A setting's switch that a small progress ring replaces while the setting
// is being changed. The ring keeps the switch's place in the focus chain:
// focus on the switch moves to the ring while busy and back afterwards, so
// a second key press lands nowhere else.
class BusySwitch final : public QWidget
{
    Q_OBJECT

public:
    // `name` is what assistive technology calls the switch (the setting's
    // title); `description` the line that explains it.
    BusySwitch(const QString& name, const QString& description, QWidget* parent = nullptr);

    ToggleSwitch& toggle() const { return *m_switch; }
    ProgressRing& ring() const { return *m_ring; }

    void setOn(bool on);
    bool isOn() const;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

signals:
    // The user asked for `value`.
    void switched(bool value);

private:
    ToggleSwitch* m_switch;
    ProgressRing* m_ring;
    bool m_busy = false;
};

} // namespace halvex
