#pragma once

#include "screens/devices/device_list_model.h"

#include <QListView>
#include <QTimer>

namespace halvex {

class DeviceCardDelegate;

// The scrolling list of device cards. While a device is being pinged its
// spinning marker is redrawn; otherwise a row repaints only when it changes.
//
// It is one stop of the focus chain; the arrows move between the cards,
// Space works the focused card's allow/block switch and Enter or Ctrl+C
// copies its address. Assistive technology sees a list whose items are the
// cards, named as they read, with those two actions.
class DeviceListView final : public QListView
{
    Q_OBJECT

public:
    DeviceListView(DeviceListModel& devices, QAbstractItemModel& shown, QWidget* parent = nullptr);

    DeviceCardDelegate& delegate() const { return *m_delegate; }
    // The card of a row of the shown model.
    DeviceCard cardAt(const QModelIndex& index) const;

    // What a press on the card's switch or on the card does.
    void toggleSwitch(const QModelIndex& index);
    void copyAddress(const QModelIndex& index);

signals:
    void switchToggled(const QModelIndex& index, bool allowed);
    void copyRequested(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followPings();
    void tellAssistiveTechnology(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void announceFocus();

    DeviceListModel& m_devices;
    QAbstractItemModel& m_shown;
    DeviceCardDelegate* m_delegate;
    QTimer m_spin;
    int m_laidOutWidth = -1;
};

} // namespace halvex
