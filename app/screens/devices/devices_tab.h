#pragma once

#include "screens/devices/public_device_list_state.h"
#include "screens/home/tab_page_keys.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace halvex {

class Clipboard;
class PingRunner;
class PublicDeviceList;
class VpnHomePageState;
struct TabPageContext;

// The Devices tab: the device list while the connection is up and a
// configuration is held, otherwise the "Connect to VPN" card. The list is
// created when it starts showing and discarded with its state when it stops,
// for instance when the connection goes down.
class DevicesTab final : public QWidget, public TabPageKeys
{
    Q_OBJECT

public:
    explicit DevicesTab(const TabPageContext& context, QWidget* parent = nullptr);
    ~DevicesTab() override;

    // None while the "Connect to VPN" card shows.
    PublicDeviceList* deviceList() const;

    void refreshList() override;
    bool focusSearch() override;

private:
    void follow();

    VpnHomePageState& m_controller;
    PingRunner& m_pingRunner;
    Clipboard* m_clipboard;
    PublicDeviceListOptions m_listOptions;
    QStackedLayout* m_layout;
    QWidget* m_connectCard;
    QPointer<PublicDeviceList> m_list;
};

} // namespace halvex
