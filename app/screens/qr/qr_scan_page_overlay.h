#pragma once

#include "platform/qr_scan_page_opener.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace halvex {

class CameraFrameSource;
class ClipboardImage;
class FileChooser;
class QrScanPage;

// Opens the QR scan page as a full page over the home screen (a child that
// covers `host` and follows its size) and hands back what it scanned.
class QrScanPageOverlay final : public QrScanPageOpener
{
public:
    using CameraFactory = std::function<std::unique_ptr<CameraFrameSource>()>;

    // `camera` makes a new camera for every opening; by default the real one,
    // from the camera library loaded the first time the page opens.
    QrScanPageOverlay(QWidget& host,
                      FileChooser* fileChooser,
                      const ClipboardImage* clipboard,
                      CameraFactory camera = {});
    ~QrScanPageOverlay() override;

    QCoro::Task<std::optional<QString>> openQrScanPage() override;

    // The open page, if any.
    QrScanPage* page() const;

private:
    QPointer<QWidget> m_host;
    FileChooser* m_fileChooser;
    const ClipboardImage* m_clipboard;
    CameraFactory m_camera;
    QPointer<QrScanPage> m_page;
};

} // namespace halvex
