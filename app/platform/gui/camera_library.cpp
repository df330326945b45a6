#include "platform/gui/camera_library.h"

#include "platform/camera/camera_library_entry.h"
#include "platform/gui/camera_frame_source.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>

#include <dlfcn.h>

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

// The entry of the library at `path`, loaded once and kept for the life of
// the process; null when it cannot be had, with `problem` saying why.
CameraEntry cameraEntry(const QString& path, QString& problem)
{
    QLibrary library(path);
    // Every symbol bound now, so a broken library is refused here rather
    // than failing half-way through a scan.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        problem = library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<CameraEntry>(library.resolve(cameraEntrySymbol));
    if (!entry) {
        problem = library.errorString();
        // Not a camera library: nothing of it is kept.
        library.unload();
    }
    return entry;
}

} // namespace

QString CameraLibrary::defaultPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CameraLibrary::defaultPath), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname))
        .absoluteDir()
        .filePath(QStringLiteral(HALVEX_CAMERA_LIBRARY));
}

std::unique_ptr<CameraFrameSource> CameraLibrary::makeCamera(const QString& path)
{
    QString problem = QStringLiteral("the desktop library's place is unknown");
    CameraEntry entry = path.isEmpty() ? nullptr : cameraEntry(path, problem);
    CameraFrameSource* camera = entry ? entry(nullptr) : nullptr;
    if (!camera) {
        qWarning().noquote() << "The camera library" << path << "cannot be used:" << problem;
        return std::make_unique<UnavailableCamera>(
            QStringLiteral("No camera available: Halvex Cloud's camera support is not installed."));
    }
    return std::unique_ptr<CameraFrameSource>(camera);
}

} // namespace halvex
