#pragma once

#include "platform/gui/camera_frame_source.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>

namespace halvex {

// Readies camera frames off the UI thread: on a worker, each frame becomes
// an image (for the code reader) and a picture scaled and cropped to cover
// the camera view (for the screen), so the UI thread only draws. One frame
// at a time: a frame that arrives while another is being readied is passed
// over, as the view wants the newest frame, not every one.
class CameraFramePreparer final : public QObject
{
    Q_OBJECT

public:
    explicit CameraFramePreparer(QObject* parent = nullptr);
    ~CameraFramePreparer() override;

    // Takes the frame unless one is being readied; `box` is the view's
    // picture area in pixels of its screen. True when taken.
    bool offer(const CameraFrame& frame, const QSize& box, qreal devicePixelRatio);
    bool isBusy() const { return m_busy; }

    // `image` scaled until it covers `box`, then cropped to `box` around its
    // middle.
    static QImage coverCrop(const QImage& image, const QSize& box);

signals:
    // The frame's whole image and its picture for the view (with the view's
    // device pixel ratio set).
    void prepared(const QImage& image, const QImage& picture);

private:
    struct Prepared
    {
        QImage image;
        QImage picture;
    };

    void onPrepared();

    QFutureWatcher<Prepared> m_job;
    bool m_busy = false;
};

} // namespace halvex
