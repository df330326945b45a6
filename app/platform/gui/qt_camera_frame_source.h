#pragma once

#include "platform/gui/camera_frame_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <memory>

namespace halvex {

// The machine's camera through Qt Multimedia: a capture session feeding a
// video sink whose frames are handed on as they come.
class QtCameraFrameSource final : public CameraFrameSource
{
    Q_OBJECT

public:
    explicit QtCameraFrameSource(QObject* parent = nullptr);
    ~QtCameraFrameSource() override;

    void start() override;
    void stop() override;
    bool isActive() const override;

    bool hasTorch() const override;
    void setTorch(bool on) override;
    bool torchOn() const override;
    void switchCamera() override;

private:
    void open(const QCameraDevice& device);
    void reportUnavailable(const QString& reason);

    // Made with the first camera: without one, nothing of the media stack is set up.
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
    QCameraDevice m_device;
};

} // namespace halvex
