/*
 * Entry of the camera library: makes a QtCameraFrameSource owned by `parent`.
 */
#include "platform/camera/camera_library_entry.h"

#include "platform/camera/qt_camera_frame_source.h"

extern "C" halvex::CameraFrameSource* halvex_make_camera(QObject* parent)
{
    return new halvex::QtCameraFrameSource(parent);
}
