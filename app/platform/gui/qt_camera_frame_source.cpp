/*
 * Runs one Qt Multimedia camera at a time through a capture session and video sink that are made
 * once and then kept. Each start or switch tears down the current QCamera and builds a new one for
 * the chosen device. Valid sink frames go out as frameArrived, the camera turning active as
 * started, and any camera error as unavailable. That last report is queued to the event loop and
 * stops the camera first. m_device remembers the open device so switchCamera can step on to the
 * next one.
 */
#include "platform/gui/qt_camera_frame_source.h"

#include <QMediaDevices>
#include <QTimer>

namespace halvex {

QtCameraFrameSource::QtCameraFrameSource(QObject* parent)
    : CameraFrameSource(parent)
{
}

QtCameraFrameSource::~QtCameraFrameSource()
{
    // Releases the camera before the session and sink members are destroyed.
    stop();
}

void QtCameraFrameSource::start()
{
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (devices.isEmpty()) {
        reportUnavailable(QStringLiteral("No camera found on this computer."));
        return;
    }
    // The back camera where the machine tells which one that is.
    QCameraDevice chosen = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice& device : devices) {
        if (device.position() == QCameraDevice::BackFace) {
            chosen = device;
            break;
        }
    }
    // A null default with no back camera falls back to the first device listed.
    open(chosen.isNull() ? devices.first() : chosen);
}

void QtCameraFrameSource::open(const QCameraDevice& device)
{
    // Any camera already open is dropped first, so only one QCamera feeds the session.
    stop();
    if (!m_session) {
        m_session = std::make_unique<QMediaCaptureSession>();
        m_sink = std::make_unique<QVideoSink>();
        m_session->setVideoSink(m_sink.get());
        connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (frame.isValid()) {
                emit frameArrived(CameraFrame(frame));
            }
        });
    }
    // Kept so switchCamera can find the current device in the list.
    m_device = device;
    m_camera = std::make_unique<QCamera>(device);
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error != QCamera::NoError) {
            reportUnavailable(text.isEmpty() ? QStringLiteral("The camera could not be opened.") : text);
        }
    });
    connect(m_camera.get(), &QCamera::activeChanged, this, [this](bool active) {
        if (active) {
            emit started();
        }
    });
    m_session->setCamera(m_camera.get());
    m_camera->start();
}

void QtCameraFrameSource::stop()
{
    if (!m_camera) {
        return;
    }
    // Cutting this object's connections first keeps stopping from emitting started or an error
    // report.
    m_camera->disconnect(this);
    m_camera->stop();
    m_session->setCamera(nullptr);
    m_camera.reset();
}

bool QtCameraFrameSource::isActive() const
{
    return m_camera && m_camera->isActive();
}

bool QtCameraFrameSource::hasTorch() const
{
    return isActive() && m_camera->isTorchModeSupported(QCamera::TorchOn);
}

void QtCameraFrameSource::setTorch(bool on)
{
    if (hasTorch()) {
        m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
    }
}

bool QtCameraFrameSource::torchOn() const
{
    return m_camera && m_camera->torchMode() == QCamera::TorchOn;
}

void QtCameraFrameSource::switchCamera()
{
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    // Needs an open camera: switching never starts one that is stopped.
    if (devices.size() < 2 || !m_camera) {
        return;
    }
    // A device no longer listed gives -1, so (-1 + 1) % n picks the first; with 3 devices and
    // current 2, (2 + 1) % 3 wraps to 0.
    const qsizetype current = devices.indexOf(m_device);
    open(devices.at((current + 1) % devices.size()));
}

void QtCameraFrameSource::reportUnavailable(const QString& reason)
{
    // From the event loop: the camera may be the one emitting right now, and
    // a caller of start() sees the report after it returns.
    QTimer::singleShot(0, this, [this, reason] {
        stop();
        emit unavailable(reason);
    });
}

} // namespace halvex
