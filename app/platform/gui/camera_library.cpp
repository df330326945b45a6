#include "platform/gui/camera_library.h"

#include "core/companion_library.h"

#include "platform/camera/camera_library_entry.h"
#include "platform/gui/camera_frame_source.h"

#include <QDebug>
#include <QTimer>

namespace halvex {

namespace {

// Stands in for the camera when its library is missing: every start says
// there is none, and the rest does nothing.
class UnavailableCamera final : public CameraFrameSource
{
public:
    explicit UnavailableCamera(QString reason)
        : m_reason(std::move(reason))
    {
    }

    void start() override
    {
        // From the event loop, as the real camera reports: a caller of
        // start() sees the report after it returns.
        QTimer::singleShot(0, this, [this] { emit unavailable(m_reason); });
    }
    void stop() override {}
    bool isActive() const override { return false; }
    bool hasTorch() const override { return false; }
    void setTorch(bool) override {}
    bool torchOn() const override { return false; }
    void switchCamera() override {}

private:
    QString m_reason;
};

using CameraEntry = CameraFrameSource* (*)(QObject*);

} // namespace

QString CameraLibrary::defaultPath()
{
    return CompanionLibrary::besideCodeAt(reinterpret_cast<const void*>(&CameraLibrary::defaultPath),
                                          HALVEX_CAMERA_LIBRARY);
}

std::unique_ptr<CameraFrameSource> CameraLibrary::makeCamera(const QString& path)
{
    QString problem;
    const auto entry = reinterpret_cast<CameraEntry>(CompanionLibrary::entry(path, cameraEntrySymbol, problem));
    CameraFrameSource* camera = entry ? entry(nullptr) : nullptr;
    if (!camera) {
        qWarning().noquote() << "The camera library" << path << "cannot be used:" << problem;
        return std::make_unique<UnavailableCamera>(
            QStringLiteral("No camera available: Halvex Cloud's camera support is not installed."));
    }
    return std::unique_ptr<CameraFrameSource>(camera);
}

} // namespace halvex
