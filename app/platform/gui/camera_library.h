#pragma once

#include <QString>

#include <memory>

namespace halvex {

class CameraFrameSource;

// The live camera lives in a library of its own (with Qt Multimedia and the
// audio stack it drags in), loaded the first time a camera is asked for, so
// an app that never scans a code never maps it.
namespace CameraLibrary {

// Its fixed place: beside the desktop library, found from that library's own
// file, never from the environment or the working folder, since whatever it
// holds runs as the user.
QString defaultPath();

// A new camera from the library at `path`. When the library cannot be loaded
// or is not a camera library, the camera reports itself unavailable on
// start(), so the page says it has no camera; why goes to the log.
std::unique_ptr<CameraFrameSource> makeCamera(const QString& path = defaultPath());

} // namespace CameraLibrary
} // namespace halvex
