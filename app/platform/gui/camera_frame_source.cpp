#include "platform/gui/camera_frame_source.h"

namespace halvex {

QImage CameraFrame::toImage() const
{
    if (const auto* image = std::get_if<QImage>(&m_frame)) {
        return *image;
    }
    // A copy maps its own handle, so reading on a worker thread leaves the
    // camera's frame alone.
    QVideoFrame frame = std::get<QVideoFrame>(m_frame);
    return frame.isValid() ? frame.toImage() : QImage();
}

} // namespace halvex
