/*
 * Readies camera frames on a QtConcurrent worker, turning each into a whole image and a
 * cover-cropped picture, and hands both back through the prepared signal. offer starts a job only
 * while none runs. onPrepared clears the busy flag when the watcher finishes, so a frame offered
 * in between is refused, not queued.
 */
#include "screens/qr/camera_frame_preparer.h"

#include <QtConcurrent>

namespace halvex {

CameraFramePreparer::CameraFramePreparer(QObject* parent)
    : QObject(parent)
{
    // The watcher reports on this object's thread, so onPrepared runs there and not on the worker.
    connect(&m_job, &QFutureWatcher<Prepared>::finished, this, &CameraFramePreparer::onPrepared);
}

CameraFramePreparer::~CameraFramePreparer()
{
    // The worker holds its own copy of the frame; its result goes nowhere.
    m_job.disconnect(this);
    // Blocks until a running job ends, so the member watcher is never destroyed mid-job.
    m_job.waitForFinished();
}

QImage CameraFramePreparer::coverCrop(const QImage& image, const QSize& box)
{
    if (image.isNull() || box.isEmpty()) {
        return {};
    }
    const QImage scaled = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // For a 640x480 image and a 300x300 box, the scaled image is 400x300 and the crop starts at
    // (50, 0).
    const QRect middle(QPoint((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2), box);
    return scaled.copy(middle);
}

bool CameraFramePreparer::offer(const CameraFrame& frame, const QSize& box, qreal devicePixelRatio)
{
    if (m_busy) {
        return false;
    }
    m_busy = true;
    m_job.setFuture(QtConcurrent::run([frame, box, devicePixelRatio] {
        Prepared prepared;
        prepared.image = frame.toImage();
        prepared.picture = coverCrop(prepared.image, box);
        prepared.picture.setDevicePixelRatio(devicePixelRatio);
        return prepared;
    }));
    return true;
}

void CameraFramePreparer::onPrepared()
{
    const Prepared ready = m_job.result();
    // Cleared before emitting, so a slot that offers the next frame from prepared gets it taken.
    m_busy = false;
    emit prepared(ready.image, ready.picture);
}

} // namespace halvex
