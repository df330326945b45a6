#pragma once

class QObject;

namespace halvex {
class CameraFrameSource;
}

// The camera library's entry, looked up by name once the library is loaded:
// a new live camera owned by `parent` (none when null).
extern "C" halvex::CameraFrameSource* halvex_make_camera(QObject* parent);

namespace halvex {

inline constexpr const char* cameraEntrySymbol = "halvex_make_camera";

} // namespace halvex
