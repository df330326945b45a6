#pragma once

class QAbstractButton;
class QLabel;
class QWidget;

namespace halvex {

// The centred cards of the Devices tab that stand in for the list.

// "Connect to VPN": shown while there is no connection or no configuration.
QWidget* createConnectToVpnCard(QWidget* parent);
// "No tessarine devices found".
QWidget* createNoDevicesCard(QWidget* parent);

struct DevicesErrorCard
{
    QWidget* page = nullptr;
    // Holds the friendly error text.
    QLabel* message = nullptr;
    QAbstractButton* retry = nullptr;
};
// "Error loading devices" with the error text and "Retry".
DevicesErrorCard createDevicesErrorCard(QWidget* parent);

} // namespace halvex
