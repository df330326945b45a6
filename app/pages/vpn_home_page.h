#pragma once

#include "platform/window_control.h"

#include <QWidget>

namespace halvex {

// The app's only page. For now a placeholder that already does the page's
// part for the window: it switches prevent-close on and hides the window on
// close and minimize, so the program lives on in the tray.
class VpnHomePage final : public QWidget, private WindowListener
{
    Q_OBJECT

public:
    explicit VpnHomePage(WindowControl& window, QWidget* parent = nullptr);
    ~VpnHomePage() override;

private:
    void onWindowClose() override;
    void onWindowMinimize() override;

    WindowControl& m_window;
};

} // namespace halvex
