#include "platform/gui/camera_frame_source.h"

namespace halvex {

QImage CameraFrame::toImage() const
{
    if (const auto* image = std::get_if<QImage>(&m_frame)) {
        return *image;
    }
    const Reader& reader = std::get<Reader>(m_frame);
    return reader ? reader() : QImage();
}

} // namespace halvex
