#pragma once

#include "platform/window_control.h"

#include <QWidget>

#include <memory>

namespace halvex {

class Clipboard;
class DesktopNotifications;
class FileChooser;
class TrayIcon;
class VpnHomePageState;

// The app's only page. Its controller owns all state and starts as soon as
// the page exists, shown or not (a start with --hidden still needs the tray).
// The screens that render it come later; for now the page shows only the
// product name.
class VpnHomePage final : public QWidget
{
    Q_OBJECT

public:
    explicit VpnHomePage(WindowControl& window, QWidget* parent = nullptr);
    ~VpnHomePage() override;

    VpnHomePageState& state() const { return *m_state; }

private:
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<FileChooser> m_fileChooser;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<VpnHomePageState> m_state;
};

} // namespace halvex
