#pragma once

#include "platform/gui/camera_frame_source.h"

#include <QTimer>

namespace halvex::screenshots {

// A machine without a camera, whatever the machine the tool runs on has.
class NoCamera final : public CameraFrameSource
{
    Q_OBJECT

public:
    using CameraFrameSource::CameraFrameSource;

    void start() override
    {
        QTimer::singleShot(0, this, [this] { emit unavailable(QStringLiteral("No camera found on this computer.")); });
    }
    void stop() override {}
    bool isActive() const override { return false; }
    bool hasTorch() const override { return false; }
    void setTorch(bool) override {}
    bool torchOn() const override { return false; }
    void switchCamera() override {}
};

} // namespace halvex::screenshots
