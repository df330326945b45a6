/*
 * Reads QR codes from still pictures. A chosen file or the clipboard image is loaded on the
 * calling thread. scanPicture then runs readCodes on a QtConcurrent worker and turns the report
 * into a PictureScan, with a message for the user when nothing usable was found.
 */
#include "screens/qr/qr_picture_scan.h"

#include "platform/file_chooser.h"
#include "platform/gui/clipboard_image.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QtConcurrent>

namespace halvex {

QCoro::Task<ScanReport> readCodesAside(QImage picture)
{
    // The picture moves into the worker's lambda; the coroutine resumes when the future finishes.
    QFuture<ScanReport> reading = QtConcurrent::run([picture = std::move(picture)] { return readCodes(picture); });
    co_return co_await reading;
}

QCoro::Task<PictureScan> scanPicture(QImage picture)
{
    QCoro::Task<ScanReport> reading = readCodesAside(std::move(picture));
    PictureScan scan;
    scan.report = co_await std::move(reading);
    if (scan.report->isEmpty()) {
        scan.problem = QStringLiteral("No QR code found in the image.");
    } else if (!scan.report->first().text) {
        scan.problem = QStringLiteral("The code in the image holds no text.");
    }
    co_return scan;
}

QCoro::Task<PictureScan> scanImageFile(FileChooser& chooser)
{
    QCoro::Task<QStringList> choosing =
        chooser.chooseFile(QStringLiteral("Image with a QR code"), {u"png"_qs, u"jpg"_qs, u"jpeg"_qs});
    const QStringList chosen = co_await std::move(choosing);
    if (chosen.isEmpty()) {
        // An empty choice means the user cancelled: no report and no problem, so the page shows
        // nothing.
        co_return PictureScan{};
    }
    QImageReader reader(chosen.first());
    // Applies the file's orientation metadata, such as EXIF rotation, while reading.
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull()) {
        co_return PictureScan{std::nullopt, u"Could not read the image: " + reader.errorString()};
    }
    QCoro::Task<PictureScan> scanning = scanPicture(std::move(picture));
    co_return co_await std::move(scanning);
}

QCoro::Task<PictureScan> scanClipboardImage(const ClipboardImage& clipboard)
{
    QImage picture = clipboard.image();
    if (picture.isNull()) {
        co_return PictureScan{std::nullopt, QStringLiteral("The clipboard holds no image.")};
    }
    QCoro::Task<PictureScan> scanning = scanPicture(std::move(picture));
    co_return co_await std::move(scanning);
}

} // namespace halvex
