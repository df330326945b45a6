#pragma once

#include "platform/gui/camera_frame_source.h"

namespace halvex::test {

// A camera for machines without one: the test hands it the frames to show.
// Like a real camera without a torch and with one lens, the torch and the
// switch do nothing.
class ScriptedCamera final : public CameraFrameSource
{
    Q_OBJECT

public:
    using CameraFrameSource::CameraFrameSource;

    // When set, start() reports this instead of starting.
    QString refusal;

    void start() override
    {
        ++starts;
        if (!refusal.isEmpty()) {
            emit unavailable(refusal);
            return;
        }
        m_active = true;
        emit started();
    }
    void stop() override
    {
        if (m_active) {
            ++stops;
        }
        m_active = false;
    }
    bool isActive() const override { return m_active; }
    bool hasTorch() const override { return false; }
    void setTorch(bool) override { ++torchRequests; }
    bool torchOn() const override { return false; }
    void switchCamera() override { ++switchRequests; }

    // Delivers a frame as the camera would, while it runs.
    void show(const QImage& frame)
    {
        if (m_active) {
            emit frameArrived(CameraFrame(frame));
        }
    }

    int starts = 0;
    int stops = 0;
    int torchRequests = 0;
    int switchRequests = 0;

private:
    bool m_active = false;
};

} // namespace halvex::test
