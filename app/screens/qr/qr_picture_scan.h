#pragma once

#include "platform/gui/qr_code_reader.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace halvex {

class ClipboardImage;
class FileChooser;

// Reading a code from a still picture, for machines without a camera: a
// file the user picks, or an image on the clipboard.
struct PictureScan
{
    // The codes found; none when no picture was read.
    std::optional<ScanReport> report;
    // Why no code can be handed back, for the page to show; empty when the
    // user cancelled or a code with text was found.
    QString problem;
};

// Reads the codes of a picture on a worker thread.
QCoro::Task<ScanReport> readCodesAside(QImage picture);

QCoro::Task<PictureScan> scanImageFile(FileChooser& chooser);
QCoro::Task<PictureScan> scanClipboardImage(const ClipboardImage& clipboard);
// The same for a picture already in hand.
QCoro::Task<PictureScan> scanPicture(QImage picture);

} // namespace halvex
