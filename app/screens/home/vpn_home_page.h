#pragma once

#include "platform/window_control.h"

#include <QWidget>

#include <memory>

namespace halvex {

class ApplicationLifecycle;
class Clipboard;
class ClipboardImage;
class DesktopNotifications;
class FileChooser;
class HomeScreen;
class PingRunner;
class QrScanPageOverlay;
class TrayIcon;
class VpnHomePageState;

// The app's only page: the controller with the facilities it works with, and
// the home screen that renders it. The controller starts as soon as the page
// exists, shown or not (a start with --hidden still needs the tray).
class VpnHomePage final : public QWidget
{
    Q_OBJECT

public:
    explicit VpnHomePage(WindowControl& window, QWidget* parent = nullptr);
    ~VpnHomePage() override;

    VpnHomePageState& state() const { return *m_state; }
    HomeScreen& screen() const { return *m_screen; }

private:
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<FileChooser> m_fileChooser;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<ClipboardImage> m_clipboardImage;
    std::unique_ptr<QrScanPageOverlay> m_qrScanPage;
    std::unique_ptr<PingRunner> m_pingRunner;
    std::unique_ptr<ApplicationLifecycle> m_lifecycle;
    std::unique_ptr<VpnHomePageState> m_state;
    HomeScreen* m_screen = nullptr;
};

} // namespace halvex
