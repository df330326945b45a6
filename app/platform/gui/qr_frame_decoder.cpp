#include "platform/gui/qr_frame_decoder.h"

#include <QtConcurrent>

namespace halvex {

QrFrameDecoder::QrFrameDecoder(Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(reader ? std::move(reader) : Reader(&readCodes))
{
    connect(&m_job, &QFutureWatcher<ScanReport>::finished, this, &QrFrameDecoder::onDecoded);
}

QrFrameDecoder::~QrFrameDecoder()
{
    // The frame being read keeps its own copy; its codes go nowhere. Waiting
    // here keeps the reader from outliving what it may refer to.
    m_job.disconnect(this);
    m_job.waitForFinished();
}

bool QrFrameDecoder::offer(const CameraFrame& frame)
{
    if (m_busy) {
        ++m_skipped;
        return false;
    }
    m_busy = true;
    ++m_decoded;
    m_job.setFuture(QtConcurrent::run([reader = m_reader, frame] { return reader(frame.toImage()); }));
    return true;
}

void QrFrameDecoder::onDecoded()
{
    const ScanReport report = m_job.result();
    m_busy = false;
    if (!report.isEmpty()) {
        emit detected(report);
    }
}

} // namespace halvex
