#pragma once

#include <QListView>
#include <QTimer>

namespace halvex {

class DeviceCardDelegate;
class DeviceListModel;

// The scrolling list of device cards. While a device is being pinged its
// spinning marker is redrawn; otherwise a row repaints only when it changes.
class DeviceListView final : public QListView
{
    Q_OBJECT

public:
    DeviceListView(DeviceListModel& devices, QAbstractItemModel& shown, QWidget* parent = nullptr);

    DeviceCardDelegate& delegate() const { return *m_delegate; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPings();

    DeviceListModel& m_devices;
    DeviceCardDelegate* m_delegate;
    QTimer m_spin;
    int m_laidOutWidth = -1;
};

} // namespace halvex
