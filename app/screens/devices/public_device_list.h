#pragma once

#include "screens/devices/public_device_list_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace halvex {

class Clipboard;
class DeviceFilterModel;
class DeviceListView;
class IconButton;
class ProgressRing;

// The device list on screen: a progress indicator while fetching, an error
// card with "Retry", or the header with the cards (or the empty card). Its
// state lives exactly as long as the widget.
class PublicDeviceList final : public QWidget
{
    Q_OBJECT

public:
    // Past this many devices a filter field shows above the list.
    static constexpr int filterThreshold = 20;

    struct Actions
    {
        // The controller's brief transient message (the copied address).
        std::function<void(const QString&)> showBriefSnackBar;
        Clipboard* clipboard = nullptr;
    };

    PublicDeviceList(PublicDeviceListState::Inputs inputs,
                     PublicDeviceListState::Options options,
                     Actions actions,
                     QWidget* parent = nullptr);
    ~PublicDeviceList() override;

    PublicDeviceListState& state() const { return *m_state; }
    DeviceListView& listView() const { return *m_list; }

    // Fetches the list again, unless a fetch is under way (F5, the refresh icon).
    void refresh();
    // Puts the focus in the filter field when it shows.
    bool focusFilter();

private:
    void showState();
    void showPage(int page);
    void copyAddress(const QModelIndex& index);

    Actions m_actions;
    PublicDeviceListState* m_state;
    DeviceFilterModel* m_filter;
    QStackedWidget* m_pages;
    QLabel* m_errorText;
    QAbstractButton* m_retry = nullptr;
    IconButton* m_refresh = nullptr;
    ProgressRing* m_loadingRing = nullptr;
    QPointer<QWidget> m_focusReturn;
    QLineEdit* m_filterField;
    QStackedWidget* m_listOrEmpty;
    DeviceListView* m_list;
};

} // namespace halvex
