#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <variant>

namespace halvex {

// One picture from the camera, turned into an image only when someone reads
// it: most frames are passed over while the decoder is busy.
class CameraFrame final
{
public:
    CameraFrame() = default;
    explicit CameraFrame(QImage image)
        : m_frame(std::move(image))
    {
    }
    explicit CameraFrame(QVideoFrame frame)
        : m_frame(std::move(frame))
    {
    }

    // Safe on any thread.
    QImage toImage() const;

private:
    std::variant<QImage, QVideoFrame> m_frame;
};

// A live camera for the QR scan page. Starting and switching report through
// the signals; torch and camera switch do nothing where the camera cannot.
class CameraFrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CameraFrameSource() override = default;

    // Opens the preferred camera (the back one where the machine tells) and
    // starts delivering frames.
    virtual void start() = 0;
    // Releases the camera.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    virtual bool hasTorch() const = 0;
    virtual void setTorch(bool on) = 0;
    virtual bool torchOn() const = 0;
    // To the next camera of the machine; nothing with one camera or none.
    virtual void switchCamera() = 0;

signals:
    void frameArrived(const halvex::CameraFrame& frame);
    // The camera cannot be used: none is there, access was refused, or it failed.
    void unavailable(const QString& reason);
    // Frames flow.
    void started();
};

} // namespace halvex

Q_DECLARE_METATYPE(halvex::CameraFrame)
