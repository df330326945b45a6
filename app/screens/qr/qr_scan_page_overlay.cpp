#include "screens/qr/qr_scan_page_overlay.h"

#include "platform/gui/camera_frame_source.h"
#include "platform/gui/qt_camera_frame_source.h"
#include "screens/qr/qr_scan_page.h"
#include "theme/drop_shadow.h"

#include <QApplication>
#include <QCoroSignal>
#include <QEvent>

namespace halvex {

namespace {

// Keeps the page over the whole host when the window is resized.
class FollowHostSize final : public QObject
{
public:
    FollowHostSize(QWidget& host, QWidget& page)
        : QObject(&page)
        , m_page(page)
    {
        host.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            m_page.setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        return false;
    }

private:
    QWidget& m_page;
};

// Carries the page's result to the waiting opener. It outlives the page, so
// a page that goes away unclosed still hands back its nothing.
class ScanResultRelay final : public QObject
{
    Q_OBJECT

public:
    void deliver(const std::optional<QString>& text) { emit delivered(text); }

signals:
    void delivered(const std::optional<QString>& text);
};

} // namespace

QrScanPageOverlay::QrScanPageOverlay(QWidget& host,
                                     FileChooser* fileChooser,
                                     const ClipboardImage* clipboard,
                                     CameraFactory camera)
    : m_host(&host)
    , m_fileChooser(fileChooser)
    , m_clipboard(clipboard)
    , m_camera(camera ? std::move(camera) : CameraFactory([] { return std::make_unique<QtCameraFrameSource>(); }))
{
}

QrScanPage* QrScanPageOverlay::page() const
{
    return m_page.data();
}

QrScanPageOverlay::~QrScanPageOverlay()
{
    delete m_page.data();
}

QCoro::Task<std::optional<QString>> QrScanPageOverlay::openQrScanPage()
{
    // One page at a time: a second request while one is open gets nothing.
    if (!m_host || m_page) {
        co_return std::nullopt;
    }
    QrScanPage::Facilities facilities;
    facilities.camera = m_camera();
    facilities.fileChooser = m_fileChooser;
    facilities.clipboard = m_clipboard;
    // The page is modal: what it covers is hidden while it shows, so the
    // keyboard, a click or assistive technology reaches nothing beneath it.
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    QList<QPointer<QWidget>> covered;
    const QList<QWidget*> beneath = m_host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : beneath) {
        // A shadow comes and goes with what casts it.
        if (child->isVisibleTo(m_host) && !child->isWindow() && qobject_cast<DropShadow*>(child) == nullptr) {
            covered << child;
        }
    }
    QPointer<QrScanPage> page = new QrScanPage(std::move(facilities), m_host);
    m_page = page;
    page->setGeometry(m_host->rect());
    new FollowHostSize(*m_host, *page);
    page->show();
    page->raise();
    page->setFocus();
    for (const QPointer<QWidget>& child : std::as_const(covered)) {
        child->hide();
    }

    auto relay = std::make_unique<ScanResultRelay>();
    QObject::connect(page, &QrScanPage::closed, relay.get(), &ScanResultRelay::deliver);
    QCoro::Task<std::optional<QString>> closing = qCoro(relay.get(), &ScanResultRelay::delivered);
    const std::optional<QString> text = co_await std::move(closing);
    for (const QPointer<QWidget>& child : std::as_const(covered)) {
        if (child) {
            child->show();
        }
    }
    if (page) {
        page->hide();
        page->deleteLater();
    }
    // Back where the user was when the page opened.
    if (focusBefore && focusBefore->isVisible()) {
        focusBefore->setFocus(Qt::OtherFocusReason);
    }
    co_return text;
}

} // namespace halvex

#include "qr_scan_page_overlay.moc"
