// The QR scan page over a host widget: frames from a scripted camera (this
// machine has none), pictures through the real file dialog and the real
// clipboard, and the controller's re-sync by QR code through the page.
#include "controller/home_fixture.h"
#include "qr/qr_test_image.h"
#include "qr/scripted_camera.h"

#include "platform/gui/clipboard_image.h"
#include "platform/gui/dialog_file_chooser.h"
#include "platform/gui/qr_frame_decoder.h"
#include "screens/qr/camera_frame_preparer.h"
#include "screens/qr/qr_camera_view.h"
#include "screens/qr/qr_scan_page.h"
#include "screens/qr/qr_scan_page_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

// A window standing in for the home screen, with the page's opener over it.
struct Host
{
    QWidget window;
    DialogFileChooser chooser;
    QtClipboardImage clipboard;
    // QPointer turns null if the camera object is deleted, which is why later checks accept a null
    // camera.
    QPointer<test::ScriptedCamera> camera;
    // Copied into each camera the factory makes; set it before opening so start() reports this
    // text instead of starting.
    QString refusal;
    // overlay is declared after window, chooser, clipboard, camera and refusal, so all of them are
    // constructed before it receives them.
    QrScanPageOverlay overlay{window, &chooser, &clipboard, [this] {
                                  // The caller gets ownership through the unique_ptr; the Host
                                  // keeps only the non-owning camera pointer.
                                  auto made = std::make_unique<test::ScriptedCamera>();
                                  made->refusal = refusal;
                                  camera = made.get();
                                  return made;
                              }};

    Host()
    {
        window.resize(450, 700);
        window.show();
    }

    // Null when no page is open.
    QrScanPage* page() const { return overlay.page(); }
};

// Opens the page, lets `act` work on it, and gives what the page handed back.
std::optional<QString> scanWith(Host& host, const std::function<void(QrScanPage&)>& act)
{
    // The page must exist as soon as the opening task starts; the helper returns a value and so
    // cannot use QVERIFY, and qFatal stops the run instead.
    QCoro::Task<std::optional<QString>> opening = host.overlay.openQrScanPage();
    QrScanPage* page = host.page();
    if (!page) {
        qFatal("the page did not open");
    }
    // Each act used here ends the page, by a code, back or Escape, which is what completes the
    // opening task awaited next.
    act(*page);
    return test::awaitTask(std::move(opening));
}

// The modal file dialog the page opened, once it is there.
QFileDialog* openDialog()
{
    QFileDialog* dialog = nullptr;
    // Polls for up to 5000 ms until the active modal widget is a QFileDialog; on timeout it
    // returns null and callers QVERIFY the result.
    const bool opened = QTest::qWaitFor(
        [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) != nullptr; }, 5000);
    return opened ? dialog : nullptr;
}

} // namespace

// Each slot builds its own Host, so every test opens a fresh page over a fresh window.
class TestQrScanPage final : public QObject
{
    Q_OBJECT

private slots:
    void coversTheHostAndFollowsItsSize()
    {
        Host host;
        QCoro::Task<std::optional<QString>> opening = host.overlay.openQrScanPage();
        QrScanPage* page = host.page();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QCOMPARE(page->geometry(), host.window.rect());
        host.window.resize(600, 800);
        // The page follows the host's new size, checked with QTRY because the resize does not have
        // to take effect at once.
        QTRY_COMPARE(page->geometry(), host.window.rect());
        // The camera is started as the page opens.
        QVERIFY(host.camera && host.camera->isActive());
        QCOMPARE(page->findChild<QWidget*>(u"qrTorch"_qs)->toolTip(), u"Toggle Flash"_qs);
        QCOMPARE(page->findChild<QWidget*>(u"qrSwitchCamera"_qs)->toolTip(), u"Switch Camera"_qs);

        // A second opening while one is open hands back nothing at once.
        QCOMPARE(test::awaitTask(host.overlay.openQrScanPage()), std::nullopt);

        // Back ends the first opening with no value.
        QTest::mouseClick(page->findChild<QAbstractButton*>(u"qrBack"_qs), Qt::LeftButton);
        QCOMPARE(test::awaitTask(std::move(opening)), std::nullopt);
        // Closing releases the camera and the page goes.
        QVERIFY(!host.camera || !host.camera->isActive());
        // The page's removal is awaited with QTRY rather than checked at once.
        QTRY_VERIFY(!host.page());
    }

    // The page is modal: what it covers can be neither reached nor worked
    // while it shows, Tab goes round the page's own controls, and Escape goes
    // back to where the focus was.
    void modalOverTheHost()
    {
        Host host;
        // A button beneath the page that must never be clicked while the page shows; pressed
        // counts its clicks.
        auto* beneath = new QPushButton(u"Clear Config"_qs, &host.window);
        beneath->setObjectName(u"beneath"_qs);
        beneath->show();
        host.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        beneath->setFocus(Qt::TabFocusReason);
        QSignalSpy pressed(beneath, &QPushButton::clicked);

        QCoro::Task<std::optional<QString>> opening = host.overlay.openQrScanPage();
        QrScanPage* page = host.page();
        QVERIFY(page);
        // Opening hides what the page covers, and focus moves to the page's back button.
        QVERIFY(!beneath->isVisible());
        QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->objectName(), u"qrBack"_qs);
        QSet<QString> reached;
        // Twelve Tabs move the focus on; each focused widget must belong to the page, showing that
        // Tab wraps within it.
        for (int i = 0; i < 12; ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(page->isAncestorOf(focused), qPrintable(focused->objectName()));
            reached << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QVERIFY(reached.contains(u"qrSwitchCamera"_qs));
        QCOMPARE(pressed.count(), 0);

        // Escape works like back: no value is handed back and focus returns to the button that had
        // it before opening.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(test::awaitTask(std::move(opening)), std::nullopt);
        QVERIFY(beneath->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), beneath);
        QCOMPARE(pressed.count(), 0);
    }

    // The UI thread only draws: a frame is converted and scaled to cover the
    // camera view on a worker, at the view's pixel ratio.
    void framesAreReadiedForTheView()
    {
        Host host;
        scanWith(host, [&](QrScanPage& page) {
            auto* view = page.findChild<QrCameraView*>(u"qrCameraView"_qs);
            // Waits until the view has a target pixel size, since frames are scaled to it.
            QTRY_VERIFY(!view->picturePixels().isEmpty());
            QImage frame(640, 480, QImage::Format_RGB32);
            frame.fill(Qt::darkGray);
            host.camera->show(frame);
            QTRY_VERIFY(!view->frame().isNull());
            // The readied frame has exactly the view's pixel size and ratio, not the camera's
            // 640x480.
            QCOMPARE(view->frame().size(), view->picturePixels());
            QCOMPARE(view->frame().devicePixelRatio(), view->devicePixelRatioF());
            // The same frame also reached the decoder.
            QTRY_COMPARE(page.decoder().decodedFrames(), 1);
            QTest::keyClick(&page, Qt::Key_Escape);
        });
    }

    void coverCrop_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("box");
        QTest::newRow("wider picture, tall box") << QSize(640, 480) << QSize(300, 400);
        QTest::newRow("taller picture, wide box") << QSize(480, 640) << QSize(400, 120);
        QTest::newRow("enlarged") << QSize(160, 120) << QSize(800, 900);
    }

    // For a centred cover of 640x480 into 300x400, the scale is 400/480, giving about 533x400, and
    // about 116 columns are cut from each side. That puts the black-white edge at column 150, the
    // box's middle, so 3 pixels left must be dark and 3 right light.
    void coverCrop()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, box);
        // Left half black, right half white: the crop keeps the middle.
        QImage picture(image, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() / 2; ++x) {
                picture.setPixel(x, y, qRgb(0, 0, 0));
            }
        }
        const QImage covered = CameraFramePreparer::coverCrop(picture, box);
        QCOMPARE(covered.size(), box);
        QVERIFY(qGray(covered.pixel(box.width() / 2 - 3, box.height() / 2)) < 60);
        QVERIFY(qGray(covered.pixel(box.width() / 2 + 3, box.height() / 2)) > 200);
        // A null picture gives a null result.
        QVERIFY(CameraFramePreparer::coverCrop(QImage(), box).isNull());
    }

    // Camera frames are read until one holds a code with text; the page
    // then closes once and hands the text back as read.
    void cameraFramesCloseOnTheFirstText()
    {
        Host host;
        // A leading blank, escaped quotes and a trailing newline check that the text is handed
        // back neither trimmed nor unquoted.
        const QString text = u" \"{\\\"pki\\\": {}}\"\n"_qs;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            QImage blank(320, 240, QImage::Format_RGB32);
            blank.fill(Qt::white);
            host.camera->show(blank);
            // The blank frame is read but holds no code, so the page stays open.
            QTRY_COMPARE(page.decoder().decodedFrames(), 1);
            QTRY_VERIFY(!page.decoder().isBusy());
            QVERIFY(!page.state().closed());
            const QImage code = test::qrCodeImage(text, 300);
            // Five copies are shown; frames offered while a read runs are passed over, yet the
            // page hands back a single text.
            for (int i = 0; i < 5; ++i) {
                host.camera->show(code);
            }
        });
        QCOMPARE(scanned, std::optional<QString>(text));
        // Closing stops the camera exactly once, if the camera still exists.
        QVERIFY(!host.camera || host.camera->stops == 1);
    }

    void torchAndSwitchWithoutHardwareDoNothing()
    {
        Host host;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            QTest::mouseClick(page.findChild<QAbstractButton*>(u"qrTorch"_qs), Qt::LeftButton);
            QTest::mouseClick(page.findChild<QAbstractButton*>(u"qrSwitchCamera"_qs), Qt::LeftButton);
            // Each click reaches the camera exactly once, and neither ends the page.
            QCOMPARE(host.camera->torchRequests, 1);
            QCOMPARE(host.camera->switchRequests, 1);
            QVERIFY(!page.state().closed());
            QTest::keyClick(&page, Qt::Key_Escape);
        });
        QCOMPARE(scanned, std::nullopt);
    }

    // Without a camera the camera area says so, and back still hands back nothing.
    void noCameraSaysSo()
    {
        Host host;
        // Set before opening, since the factory copies it into the camera it makes.
        host.refusal = u"No camera found on this computer."_qs;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            auto* view = page.findChild<QrCameraView*>(u"qrCameraView"_qs);
            // The refusal text appears in the camera area exactly as given.
            QTRY_COMPARE(view->unavailableReason(), host.refusal);
            QTest::mouseClick(page.findChild<QAbstractButton*>(u"qrBack"_qs), Qt::LeftButton);
        });
        QCOMPARE(scanned, std::nullopt);
    }

    void openImageFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("problem");

        QTest::newRow("PNG with a code") << u"code.png"_qs << u"png text"_qs << QString();
        QTest::newRow("JPEG with a code") << u"code.jpg"_qs << u"jpeg text"_qs << QString();
        QTest::newRow("picture without a code") << u"blank.png"_qs << QString() << u"No QR code found in the image."_qs;
        // problem is checked as a prefix with startsWith, so any reason that follows the colon for
        // an unreadable file is not fixed.
        QTest::newRow("not a picture") << u"broken.png"_qs << u"<not an image>"_qs << u"Could not read the image: "_qs;
    }

    void openImageFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, content);
        QFETCH(QString, problem);

        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        // content also marks the case: "<not an image>" writes bytes that are no picture, an empty
        // string a blank white PNG, and any other text a QR picture of it.
        if (content == u"<not an image>") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an image at all");
        } else if (content.isEmpty()) {
            QImage blank(200, 200, QImage::Format_RGB32);
            blank.fill(Qt::white);
            QVERIFY(blank.save(path));
        } else {
            // With no format given, save picks it from the file suffix, so the .jpg row gives a
            // lossy JPEG at quality 95.
            QVERIFY(test::qrCodeImage(content, 300).convertToFormat(QImage::Format_RGB32).save(path, nullptr, 95));
        }

        Host host;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            QCoro::Task<void> opening = page.openImage();
            QFileDialog* dialog = openDialog();
            QVERIFY(dialog);
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
            test::awaitTask(std::move(opening));
            if (!problem.isEmpty()) {
                auto* status = page.findChild<QLabel*>(u"qrStatus"_qs);
                QVERIFY(status->isVisibleTo(&page));
                QVERIFY2(status->text().startsWith(problem), qPrintable(status->text()));
                QVERIFY(!page.state().closed());
                // A problem leaves the page open, so back ends it with no value.
                page.state().back();
            }
        });
        QCOMPARE(scanned, problem.isEmpty() ? std::optional<QString>(content) : std::nullopt);
    }

    void cancelledFileDialogKeepsThePageOpen()
    {
        Host host;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            QCoro::Task<void> opening = page.openImage();
            QFileDialog* dialog = openDialog();
            QVERIFY(dialog);
            static_cast<QDialog*>(dialog)->reject();
            test::awaitTask(std::move(opening));
            QVERIFY(!page.state().closed());
            // Cancelling shows no problem message.
            QVERIFY(!page.findChild<QLabel*>(u"qrStatus"_qs)->isVisibleTo(&page));
            page.state().back();
        });
        QCOMPARE(scanned, std::nullopt);
    }

    void pasteImage_data()
    {
        QTest::addColumn<bool>("withCode");
        QTest::addColumn<bool>("withImage");
        QTest::newRow("code on the clipboard") << true << true;
        QTest::newRow("picture without a code") << false << true;
        QTest::newRow("text on the clipboard") << false << false;
    }

    void pasteImage()
    {
        QFETCH(bool, withCode);
        QFETCH(bool, withImage);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (withImage) {
            // Without a code, a plain grey 100x100 image goes to the clipboard.
            QImage picture = withCode ? test::qrCodeImage(u"pasted"_qs, 250) : QImage(100, 100, QImage::Format_RGB32);
            if (!withCode) {
                picture.fill(Qt::gray);
            }
            clipboard->setImage(picture);
        } else {
            clipboard->setText(u"just text"_qs);
        }
        Host host;
        const std::optional<QString> scanned = scanWith(host, [&](QrScanPage& page) {
            // The standard paste key sequence on the page makes it read the clipboard.
            QTest::keySequence(&page, QKeySequence::Paste);
            if (!withCode) {
                auto* status = page.findChild<QLabel*>(u"qrStatus"_qs);
                QTRY_VERIFY(status->isVisibleTo(&page));
                QCOMPARE(status->text(),
                         withImage ? u"No QR code found in the image."_qs : u"The clipboard holds no image."_qs);
                page.state().back();
            }
        });
        QCOMPARE(scanned, withCode ? std::optional<QString>(u"pasted"_qs) : std::nullopt);
        // Clearing keeps this row's clipboard content from reaching later rows.
        clipboard->clear();
    }

    // The controller's re-sync by QR code goes through the page: a quoted
    // document read from a frame is stored unquoted.
    void controllerResyncUsesThePage()
    {
        test::HomeFixture fixture;
        test::HomeFixture::storeConfiguration();
        Host host;
        VpnHomePageState::Facilities facilities;
        // The home page's re-sync opens the scan page through this host's overlay, so the scripted
        // camera supplies the frame.
        facilities.qrScanPage = &host.overlay;
        fixture.makePage(facilities);
        QVERIFY(fixture.startReady());
        // The stored configuration before the re-sync, to show later that it changed.
        const std::optional<QString> before = ConfigService::loadSavedConfig();

        QCoro::Task<void> resync = fixture.page->_resyncQR();
        // Waits for both the page and its camera before showing the frame.
        QTRY_VERIFY(host.page() && host.camera);
        // A JSON document inside double quotes, inner quotes escaped.
        const QString quoted =
            u"\"{\\\"pki\\\": {\\\"ca\\\": \\\"CA\\\"}, \\\"lighthouse\\\": {\\\"hosts\\\": [\\\"10.1.0.1\\\"]}}\""_qs;
        host.camera->show(test::qrCodeImage(quoted, 400));
        test::awaitTask(std::move(resync));

        QTRY_VERIFY(fixture.snackBars.contains(u"Config re-synced successfully!"_qs));
        const Json stored = Json::parse(ConfigService::loadSavedConfig().value_or(QString()).toStdString());
        QVERIFY(stored["lighthouse"]["hosts"] == Json::array({"10.1.0.1"}));
        QVERIFY(ConfigService::loadSavedConfig() != before);
        // The page goes once the re-sync is done.
        QTRY_VERIFY(!host.page());
    }
};

QTEST_MAIN(TestQrScanPage)
#include "tst_qr_scan_page.moc"
