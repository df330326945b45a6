#pragma once

#include "platform/gui/camera_frame_source.h"
#include "platform/gui/qr_code_reader.h"

#include <QFutureWatcher>
#include <QObject>

#include <functional>

namespace halvex {

// Decodes camera frames on a worker thread, one at a time: a frame that
// arrives while another is being read is passed over, so a slow reader
// never builds a queue of stale frames.
class QrFrameDecoder final : public QObject
{
    Q_OBJECT

public:
    using Reader = std::function<ScanReport(const QImage&)>;

    // `reader` defaults to readCodes; tests slow it down or script it.
    explicit QrFrameDecoder(Reader reader = {}, QObject* parent = nullptr);
    ~QrFrameDecoder() override;

    // Takes the frame unless one is being read; true when taken.
    bool offer(const CameraFrame& frame);
    bool isBusy() const { return m_busy; }

    // Frames taken and frames passed over since the start.
    int decodedFrames() const { return m_decoded; }
    int skippedFrames() const { return m_skipped; }

signals:
    // Codes found in a frame; frames without any report nothing.
    void detected(const halvex::ScanReport& report);

private:
    void onDecoded();

    Reader m_reader;
    QFutureWatcher<ScanReport> m_job;
    // From taking a frame until its codes are handed on.
    bool m_busy = false;
    int m_decoded = 0;
    int m_skipped = 0;
};

} // namespace halvex
