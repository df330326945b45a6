/*
 * Builds the QR scan page and runs its flow. Camera frames go through the preparer to both the
 * view and the frame decoder, whose detections go to the page state; the state's close request
 * ends the page through finish. Picture actions scan a file or the clipboard and feed the same
 * state. They come from the header buttons, the buttons shown in the camera area without a camera,
 * or the paste key. finish runs once, guarded by m_finished: it stops the camera and emits closed,
 * and frames or prepared pictures that arrive later are dropped.
 */
#include "screens/qr/qr_scan_page.h"

#include "platform/gui/camera_frame_source.h"
#include "platform/gui/qr_frame_decoder.h"
#include "screens/home/home_background.h"
#include "screens/qr/camera_frame_preparer.h"
#include "screens/qr/qr_camera_view.h"
#include "screens/qr/qr_picture_scan.h"
#include "theme/drop_shadow.h"
#include "theme/elided_label.h"
#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/gradient_text.h"
#include "theme/halvex_palette.h"
#include "theme/icon_button.h"
#include "theme/text_styles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace halvex {

namespace {

void startDetached(QCoro::Task<void>&& task)
{
    Q_UNUSED(task);
}

// Plain text keeps the label's content from being read as rich text; the colour becomes the
// palette's text colour.
QLabel* styledText(const QString& text, TextStyle style, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(style));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(colours);
    return label;
}

// The small glass box at the header's end holding the icon buttons.
class HeaderActions final : public QWidget
{
public:
    explicit HeaderActions(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset keeps the 1-pixel outline on whole pixels and inside the widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(box, palette::color(palette::glassFill));
        painter.setPen(QPen(palette::color(palette::hairline), 1));
        painter.drawPath(box);
    }
};

IconButton* headerButton(MaterialIcon icon, const QString& name, const QString& tip, QWidget* parent)
{
    auto* button = new IconButton(icon, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIconColor(palette::color(palette::white));
    return button;
}

} // namespace

QrScanPage::QrScanPage(Facilities facilities, QWidget* parent)
    : QWidget(parent)
    , m_facilities(std::move(facilities))
    , m_camera(std::move(m_facilities.camera))
    , m_state(new QrScanPageState(this))
    , m_decoder(new QrFrameDecoder({}, this))
    , m_preparer(new CameraFramePreparer(this))
    , m_view(new QrCameraView(this))
    , m_status(nullptr)
{
    setObjectName(QStringLiteral("qrScanPage"));
    setAccessibleName(QStringLiteral("Scan QR Code"));
    setAttribute(Qt::WA_StyledBackground, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createHeader());
    column->addSpacing(20);

    auto* cameraBox = new QWidget(this);
    auto* cameraLayout = new QVBoxLayout(cameraBox);
    cameraLayout->setContentsMargins(24, 24, 24, 24);
    cameraLayout->addWidget(m_view);
    new DropShadow(*m_view, {palette::color(palette::cardShadow), {0, 25}, 50, -12}, QrCameraView::frameRadius);
    column->addWidget(cameraBox, 3);
    // Built once the view exists; the view places the actions at its bottom and shows them only
    // while the camera is unavailable.
    m_view->setUnavailableActions(createPictureActions());
    column->addWidget(createInstructions(), 1);

    // Live decoder detections go straight to the state, the same entry that picture scans use
    // through takePictureScan.
    connect(m_state, &QrScanPageState::closeRequested, this, &QrScanPage::finish);
    connect(m_decoder, &QrFrameDecoder::detected, m_state, &QrScanPageState::_onDetect);
    connect(m_camera.get(), &CameraFrameSource::frameArrived, this, &QrScanPage::onFrame);
    connect(m_preparer, &CameraFramePreparer::prepared, this, &QrScanPage::onPrepared);
    connect(m_camera.get(), &CameraFrameSource::unavailable, m_view, &QrCameraView::showUnavailable);
    // Started after every connection, so a frame or unavailable report emitted from start is not
    // missed.
    m_camera->start();
}

QrScanPage::~QrScanPage()
{
    m_camera->stop();
    // An opener waiting for this page hears back even when the page goes unclosed.
    finish(std::nullopt);
}

QWidget* QrScanPage::createHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("qrHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 12, 8, 0);
    row->setSpacing(0);
    auto* back = headerButton(MaterialIcon::arrowBack, QStringLiteral("qrBack"), tr("Back"), header);
    row->addWidget(back);
    // The page opens with the focus on its way out.
    setFocusProxy(back);

    row->addSpacing(8);
    auto* scan = styledText(QStringLiteral("Scan "), TextStyle::headlineMedium, palette::white, header);
    row->addWidget(scan);
    auto* qrCode = new GradientText(QStringLiteral("QR Code"), TextStyle::headlineMedium, header);
    qrCode->setObjectName(QStringLiteral("qrTitle"));
    row->addWidget(qrCode);
    row->addStretch();

    auto* actions = new HeaderActions(header);
    actions->setObjectName(QStringLiteral("qrActions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(4, 2, 4, 2);
    actionRow->setSpacing(0);
    auto* openImage =
        headerButton(MaterialIcon::image, QStringLiteral("qrOpenImage"), QStringLiteral("Open image…"), actions);
    auto* pasteImage = headerButton(
        MaterialIcon::contentPaste, QStringLiteral("qrPasteImage"), QStringLiteral("Paste image"), actions);
    auto* torch =
        headerButton(MaterialIcon::flashOn, QStringLiteral("qrTorch"), QStringLiteral("Toggle Flash"), actions);
    auto* switchCamera = headerButton(
        MaterialIcon::cameraswitch, QStringLiteral("qrSwitchCamera"), QStringLiteral("Switch Camera"), actions);
    actionRow->addWidget(openImage);
    actionRow->addWidget(pasteImage);
    actionRow->addWidget(torch);
    actionRow->addWidget(switchCamera);
    row->addWidget(actions);
    // Makes the gap after the actions box 8 in all: the row's right margin is 8, so the added
    // spacing here is 0.
    row->addSpacing(8 - row->contentsMargins().right());

    connect(back, &IconButton::clicked, m_state, &QrScanPageState::back);
    // Toggles from the torch state the source reports, so the page keeps no torch flag of its own.
    connect(torch, &IconButton::clicked, this, [this] { m_camera->setTorch(!m_camera->torchOn()); });
    connect(switchCamera, &IconButton::clicked, this, [this] { m_camera->switchCamera(); });
    // this-> is needed because the local openImage button shadows the member function; the same
    // goes for pasteImage.
    connect(openImage, &IconButton::clicked, this, [this] { startDetached(this->openImage()); });
    connect(pasteImage, &IconButton::clicked, this, [this] { startDetached(this->pasteImage()); });
    return header;
}

QWidget* QrScanPage::createPictureActions()
{
    // Parented to the view, which lays it out itself in setUnavailableActions.
    auto* box = new QWidget(m_view);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* open = new GradientButton(QStringLiteral("Open image…"), box);
    open->setObjectName(QStringLiteral("qrOpenImageButton"));
    open->setIcon(MaterialIcon::image);
    open->setSecondary(true);
    auto* paste = new GradientButton(QStringLiteral("Paste image"), box);
    paste->setObjectName(QStringLiteral("qrPasteImageButton"));
    paste->setIcon(MaterialIcon::contentPaste);
    paste->setSecondary(true);
    row->addWidget(open);
    row->addWidget(paste);
    connect(open, &GradientButton::clicked, this, [this] { startDetached(openImage()); });
    connect(paste, &GradientButton::clicked, this, [this] { startDetached(pasteImage()); });
    return box;
}

QWidget* QrScanPage::createInstructions()
{
    auto* box = new QWidget(this);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* card = new GlassCard(box);
    card->setObjectName(QStringLiteral("qrInstructions"));
    QVBoxLayout* column = card->contentLayout();
    column->addSpacing(8);
    auto* title = styledText(QStringLiteral("Scan QR Code"), TextStyle::titleLarge, palette::white, card);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto* hint = new ElidedLabel(
        QStringLiteral("Point the camera at a VPN configuration QR code to import your settings"), 3, card);
    hint->setObjectName(QStringLiteral("qrHint"));
    hint->setFont(themeFont(TextStyle::bodySmall));
    QPalette dim = hint->palette();
    dim.setColor(QPalette::WindowText, palette::color(palette::white60));
    hint->setPalette(dim);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    // Starts empty and hidden; takePictureScan shows it only when a picture scan reports a
    // problem.
    m_status = styledText(QString(), TextStyle::bodySmall, palette::accentPink, card);
    m_status->setObjectName(QStringLiteral("qrStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setVisible(false);
    column->addWidget(m_status);
    column->addStretch();
    outer->addWidget(card);
    return box;
}

void QrScanPage::onFrame(const CameraFrame& frame)
{
    // Frames after the page has finished are dropped. offer's result is ignored, so a frame
    // arriving while the preparer is busy is simply skipped.
    if (m_finished) {
        return;
    }
    // Converted and scaled on a worker; the readied image goes on to the
    // code reader's worker, so the UI thread neither converts nor scales.
    m_preparer->offer(frame, m_view->picturePixels(), m_view->devicePixelRatioF());
}

void QrScanPage::onPrepared(const QImage& image, const QImage& picture)
{
    if (m_finished) {
        return;
    }
    // The picture was cropped to the view's pixel size when offered; if the view has been resized
    // since, the view rescales it.
    m_view->showFrame(picture);
    // The decoder gets the whole uncropped image, so a code outside the visible crop can still be
    // read.
    m_decoder->offer(CameraFrame(image));
}

QCoro::Task<void> QrScanPage::openImage()
{
    // With no file chooser in the facilities, the action does nothing.
    if (!m_facilities.fileChooser) {
        co_return;
    }
    // The page may be destroyed while the chooser or worker is awaited; the QPointer is then null
    // and the result is dropped.
    QPointer<QrScanPage> self(this);
    QCoro::Task<PictureScan> scanning = scanImageFile(*m_facilities.fileChooser);
    const PictureScan scan = co_await std::move(scanning);
    if (self) {
        takePictureScan(scan);
    }
}

QCoro::Task<void> QrScanPage::pasteImage()
{
    if (!m_facilities.clipboard) {
        co_return;
    }
    QPointer<QrScanPage> self(this);
    QCoro::Task<PictureScan> scanning = scanClipboardImage(*m_facilities.clipboard);
    const PictureScan scan = co_await std::move(scanning);
    if (self) {
        takePictureScan(scan);
    }
}

void QrScanPage::takePictureScan(const PictureScan& scan)
{
    // An empty problem hides the line, as on cancel or on a found code with text.
    m_status->setText(scan.problem);
    m_status->setVisible(!scan.problem.isEmpty());
    // Any report, even one with no codes, goes to the state's _onDetect, the entry the live
    // decoder also uses.
    if (scan.report) {
        m_state->_onDetect(*scan.report);
    }
}

void QrScanPage::finish(const std::optional<QString>& text)
{
    // Keeps closed to one emission, whether the state's close request or the destructor comes
    // first.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_camera->stop();
    emit closed(text);
}

void QrScanPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect(), homeGlow(size()));
}

void QrScanPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape acts like the Back button and goes through the state instead of closing directly.
        m_state->back();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // The paste shortcut scans the clipboard image, like the Paste image buttons.
        startDetached(pasteImage());
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace halvex
