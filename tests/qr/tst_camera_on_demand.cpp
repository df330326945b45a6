// The live camera comes from a library of its own, loaded when the QR page
// first opens: before that, this process (which links the desktop library)
// has no Qt Multimedia mapped; after it, the page
// still reads codes; and without the library the page says it has no camera.
// This executable links no multimedia library, so its own mappings tell.
#include "qr/qr_test_image.h"
#include "support/await_task.h"

#include "platform/gui/camera_frame_source.h"
#include "platform/gui/camera_library.h"
#include "platform/gui/clipboard_image.h"
#include "platform/gui/dialog_file_chooser.h"
#include "screens/qr/qr_camera_view.h"
#include "screens/qr/qr_scan_page.h"
#include "screens/qr/qr_scan_page_overlay.h"
#include "screens/qr/qr_scan_page_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex;

namespace {

const QString missingCameraText = u"No camera available: Halvex Cloud's camera support is not installed."_qs;

QString ownMappings()
{
    QFile maps(u"/proc/%1/maps"_qs.arg(QCoreApplication::applicationPid()));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// A window standing in for the home screen, with the page's opener over it;
// the camera is made as `camera` says (the app's own choice by default).
struct Host
{
    explicit Host(QrScanPageOverlay::CameraFactory camera = {})
        : overlay(window, &chooser, &clipboard, std::move(camera))
    {
        window.resize(450, 700);
        window.show();
    }

    QWidget window;
    DialogFileChooser chooser;
    QtClipboardImage clipboard;
    QrScanPageOverlay overlay;
};

} // namespace

class TestCameraOnDemand final : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: nothing has opened a page yet.
    void nothingOfTheCameraBeforeThePageOpens()
    {
        Host host;
        const QString mapped = ownMappings();
        QVERIFY2(mapped.contains(u"libhalvex-desktop.so"_qs), "not this process's own mappings");
        QVERIFY(!mapped.contains(u"libQt6Multimedia"_qs));
        QVERIFY(!mapped.contains(u"libhalvex-camera.so"_qs));
    }

    // Opening the page loads the camera library; the camera (there is none on
    // this machine) reports, and a picture with a code still ends the page
    // with its text.
    void thePageLoadsTheCameraAndStillScans()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"code.png"_qs);
        QVERIFY(test::qrCodeImage(u"loaded text"_qs, 300).convertToFormat(QImage::Format_RGB32).save(path));

        Host host;
        QCoro::Task<std::optional<QString>> opening = host.overlay.openQrScanPage();
        QrScanPage* page = host.overlay.page();
        QVERIFY(page);
        QVERIFY(ownMappings().contains(u"libhalvex-camera.so"_qs));
        QVERIFY(ownMappings().contains(u"libQt6Multimedia"_qs));
        auto* view = page->findChild<QrCameraView*>(u"qrCameraView"_qs);
        QTRY_VERIFY(!view->unavailableReason().isEmpty() || page->camera().isActive());
        QVERIFY(view->unavailableReason() != missingCameraText);

        QCoro::Task<void> picking = page->openImage();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) != nullptr);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        test::awaitTask(std::move(picking));
        QCOMPARE(test::awaitTask(std::move(opening)), std::optional<QString>(u"loaded text"_qs));
    }

    void aMissingCameraLibrarySaysNoCamera_data()
    {
        QTest::addColumn<QString>("library");
        const QDir folder = QFileInfo(CameraLibrary::defaultPath()).absoluteDir();
        QTest::newRow("no file there") << folder.filePath(u"libhalvex-camera-gone.so"_qs);
        QTest::newRow("a library without the camera") << folder.filePath(u"libhalvex-core.so"_qs);
        QTest::newRow("not a library") << QStringLiteral(HALVEX_TESTS_DIR "/qr/tst_camera_on_demand.cpp");
        QTest::newRow("no place known") << QString();
    }

    void aMissingCameraLibrarySaysNoCamera()
    {
        QFETCH(QString, library);
        Host host([library] { return CameraLibrary::makeCamera(library); });
        QCoro::Task<std::optional<QString>> opening = host.overlay.openQrScanPage();
        QrScanPage* page = host.overlay.page();
        QVERIFY(page);
        auto* view = page->findChild<QrCameraView*>(u"qrCameraView"_qs);
        QTRY_COMPARE(view->unavailableReason(), missingCameraText);
        QVERIFY(!page->camera().isActive());
        // Torch and switch do nothing; back hands back nothing.
        QTest::mouseClick(page->findChild<QAbstractButton*>(u"qrSwitchCamera"_qs), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QAbstractButton*>(u"qrBack"_qs), Qt::LeftButton);
        QCOMPARE(test::awaitTask(std::move(opening)), std::nullopt);
    }
};

QTEST_MAIN(TestCameraOnDemand)
#include "tst_camera_on_demand.moc"
