#pragma once

#include "platform/gui/qr_code_reader.h"
#include "screens/qr/qr_scan_page_state.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace halvex {

class CameraFrame;
class CameraFramePreparer;
class CameraFrameSource;
class ClipboardImage;
class FileChooser;
class IconButton;
class QrCameraView;
class QrFrameDecoder;
struct PictureScan;

// The full page over the home screen that reads a configuration from a QR
// code: the live camera with a viewfinder, torch and camera switch, and for
// machines without a camera an image file or a pasted image. It closes on
// the first code with text, or with nothing by the back button; closing
// releases the camera.
class QrScanPage final : public QWidget
{
    Q_OBJECT

public:
    struct Facilities
    {
        std::unique_ptr<CameraFrameSource> camera;
        FileChooser* fileChooser = nullptr;
        const ClipboardImage* clipboard = nullptr;
    };

    explicit QrScanPage(Facilities facilities, QWidget* parent = nullptr);
    ~QrScanPage() override;

    QrScanPageState& state() const { return *m_state; }
    CameraFrameSource& camera() const { return *m_camera; }
    QrFrameDecoder& decoder() const { return *m_decoder; }

    // The two picture actions, also behind their buttons.
    QCoro::Task<void> openImage();
    QCoro::Task<void> pasteImage();

signals:
    // Once: the scanned text, or none.
    void closed(const std::optional<QString>& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* createHeader();
    QWidget* createInstructions();
    // "Open image…" and "Paste image", in the camera area while there is no camera.
    QWidget* createPictureActions();
    void onFrame(const CameraFrame& frame);
    void onPrepared(const QImage& image, const QImage& picture);
    void takePictureScan(const PictureScan& scan);
    void finish(const std::optional<QString>& text);

    Facilities m_facilities;
    std::unique_ptr<CameraFrameSource> m_camera;
    QrScanPageState* m_state;
    QrFrameDecoder* m_decoder;
    CameraFramePreparer* m_preparer;
    QrCameraView* m_view;
    QLabel* m_status;
    bool m_finished = false;
};

} // namespace halvex
