// The QR scan page's rules and its reader: the first code with text closes
// the page once and is handed back exactly as read; codes are read from real
// pictures, one frame at a time on a worker thread.
#include "qr/qr_test_image.h"

#include "platform/gui/qr_code_reader.h"
#include "platform/gui/qr_frame_decoder.h"
#include "platform/gui/qt_camera_frame_source.h"
#include "screens/qr/qr_scan_page_state.h"

#include <QMediaDevices>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace halvex;

// Lets QTest data columns and QVariant hold a list of reports, which the "reports" column of
// detectRules_data needs.
Q_DECLARE_METATYPE(QList<halvex::ScanReport>)

namespace {

ScannedCode withText(const QString& text)
{
    return ScannedCode{text};
}

// A code that was found but carried no text; the state must pass over it and keep scanning.
const ScannedCode noText{std::nullopt};

// The scanned text each closing handed back; a missing value is written as "<none>".
QStringList closings(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& args : spy) {
        result.append(args.at(0).value<std::optional<QString>>().value_or(u"<none>"_qs));
    }
    return result;
}

} // namespace

// Covers the state's rules fed straight from reports, the reader on generated pictures, the
// decoder's one-frame-at-a-time gating, and the real camera source on a machine without a camera.
class TestQrScan final : public QObject
{
    Q_OBJECT

private slots:
    // closeRequested carries std::optional<QString>, and QSignalSpy can record it only once that
    // type is registered.
    void initTestCase() { qRegisterMetaType<std::optional<QString>>(); }

    void detectRules_data()
    {
        // Each row feeds its reports to the state in order, may press back afterwards, and lists
        // the text handed back by every closing.
        QTest::addColumn<QList<ScanReport>>("reports");
        QTest::addColumn<bool>("backAfterwards");
        QTest::addColumn<QStringList>("handedBack");

        QTest::newRow("first code with text")
            << QList<ScanReport>{{withText(u"abc"_qs)}} << false << QStringList{u"abc"_qs};
        QTest::newRow("two codes in one frame: the first counts")
            << QList<ScanReport>{{withText(u"first"_qs), withText(u"second"_qs)}} << false << QStringList{u"first"_qs};
        QTest::newRow("first code without text keeps scanning")
            << QList<ScanReport>{{noText, withText(u"second"_qs)}, {withText(u"later"_qs)}} << false
            << QStringList{u"later"_qs};
        QTest::newRow("empty report is ignored")
            << QList<ScanReport>{{}, {withText(u"x"_qs)}} << false << QStringList{u"x"_qs};
        // The first "x" closes the page; the repeated "x", the "y" and the final back add nothing,
        // so the list holds one entry.
        QTest::newRow("same code reported again closes once")
            << QList<ScanReport>{{withText(u"x"_qs)}, {withText(u"x"_qs)}, {withText(u"y"_qs)}} << true
            << QStringList{u"x"_qs};
        QTest::newRow("text is not trimmed")
            << QList<ScanReport>{{withText(u"  \"quoted\"\n"_qs)}} << false << QStringList{u"  \"quoted\"\n"_qs};
        QTest::newRow("empty text is a text")
            << QList<ScanReport>{{withText(QString())}} << false << QStringList{QString()};
        QTest::newRow("back hands back nothing") << QList<ScanReport>{} << true << QStringList{u"<none>"_qs};
        QTest::newRow("no text then back") << QList<ScanReport>{{noText}} << true << QStringList{u"<none>"_qs};
    }

    void detectRules()
    {
        QFETCH(QList<ScanReport>, reports);
        QFETCH(bool, backAfterwards);
        QFETCH(QStringList, handedBack);

        QrScanPageState state;
        QSignalSpy closed(&state, &QrScanPageState::closeRequested);
        for (const ScanReport& report : reports) {
            // Reports go straight to the detection handler, bypassing camera and decoder, so only
            // the selection rules are exercised.
            state._onDetect(report);
        }
        if (backAfterwards) {
            state.back();
        }
        QCOMPARE(closings(closed), handedBack);
        // Every row ends closed, by a text or by back.
        QVERIFY(state.closed());
    }

    void readsRealPictures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("onPhoto");

        QTest::newRow("short") << u"hello"_qs << 200 << false;
        QTest::newRow("quoted document, blanks kept")
            << u" \"{\\\"pki\\\": {\\\"ca\\\": \\\"x\\\"}}\" "_qs << 300 << false;
        QTest::newRow("non-ASCII") << u"Zürich · 東京"_qs << 300 << false;
        QTest::newRow("long configuration") << QString(1200, u'a') << 600 << false;
        QTest::newRow("small code inside a larger grey picture") << u"inside"_qs << 160 << true;
    }

    void readsRealPictures()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(bool, onPhoto);

        QImage picture = test::qrCodeImage(text, size);
        if (onPhoto) {
            QImage photo(800, 600, QImage::Format_RGB32);
            photo.fill(QColor(120, 130, 140));
            QPainter painter(&photo);
            // The 160-pixel code is placed off centre at (310, 200) in an 800x600 mid-grey frame,
            // so the reader must find it among surroundings that are neither black nor white.
            painter.drawImage(QPoint(310, 200), picture);
            painter.end();
            picture = photo;
        }
        const ScanReport report = readCodes(picture);
        // Exactly one code is expected, and its text must match character for character, blanks
        // and non-ASCII included.
        QCOMPARE(report.size(), 1);
        QCOMPARE(report.first().text, std::optional<QString>(text));
    }

    void picturesWithoutCodes_data()
    {
        QTest::addColumn<QImage>("picture");
        QImage blank(320, 240, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::newRow("blank") << blank;
        // A null image must give an empty report, not a failure.
        QTest::newRow("null") << QImage();
    }

    void picturesWithoutCodes()
    {
        QFETCH(QImage, picture);
        QVERIFY(readCodes(picture).isEmpty());
    }

    // While a frame is being read every further frame is passed over; the
    // next frame after the result is read again.
    void oneFrameInFlight()
    {
        // The worker's read waits on this semaphore, so the decoder stays busy until the test
        // releases it.
        QSemaphore release;
        QrFrameDecoder decoder([&release](const QImage& image) {
            release.acquire();
            return readCodes(image);
        });
        QSignalSpy detected(&decoder, &QrFrameDecoder::detected);
        const CameraFrame frame(test::qrCodeImage(u"frame"_qs, 200));

        // The first offer is taken and starts a read, which then blocks on the semaphore.
        QVERIFY(decoder.offer(frame));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!decoder.offer(frame));
        }
        // Each of the 20 offers made while busy was counted as skipped.
        QCOMPARE(decoder.skippedFrames(), 20);
        release.release();
        QTRY_COMPARE(detected.count(), 1);
        QCOMPARE(detected.first().at(0).value<ScanReport>(), ScanReport{withText(u"frame"_qs)});
        QVERIFY(!decoder.isBusy());

        // The permit is given before the offer, so this second read does not block; decodedFrames
        // then counts both reads.
        release.release();
        QVERIFY(decoder.offer(frame));
        QTRY_COMPARE(detected.count(), 2);
        QCOMPARE(decoder.decodedFrames(), 2);
    }

    // This machine has no camera: the real source says so instead of
    // delivering nothing, and torch and camera switch do nothing.
    void realCameraWithoutCamera()
    {
        // The test needs the real source to report that no camera exists, so it is skipped where
        // one does.
        if (!QMediaDevices::videoInputs().isEmpty()) {
            QSKIP("This machine has a camera");
        }
        QtCameraFrameSource camera;
        QSignalSpy unavailable(&camera, &CameraFrameSource::unavailable);
        QSignalSpy frames(&camera, &CameraFrameSource::frameArrived);
        camera.start();
        camera.setTorch(true);
        camera.switchCamera();
        // QTRY allows the report to come after start() returns; it must come exactly once.
        QTRY_COMPARE(unavailable.count(), 1);
        QVERIFY(!unavailable.first().at(0).toString().isEmpty());
        QVERIFY(!camera.isActive());
        QVERIFY(!camera.hasTorch());
        QVERIFY(!camera.torchOn());
        // No frame may arrive without a camera.
        QCOMPARE(frames.count(), 0);
    }
};

QTEST_MAIN(TestQrScan)
#include "tst_qr_scan.moc"
