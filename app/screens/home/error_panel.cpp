/*
 * Builds the panel that is shown when start-up fails: a red error icon, a fixed title, the
 * selectable error message, and two buttons whose clicks are re-emitted as repairClicked and
 * retryClicked. setError fills in the message and shows the re-pair button only when pairing was
 * rejected.
 */
#include "screens/home/error_panel.h"

#include "theme/gradient_button.h"
#include "theme/halvex_palette.h"
#include "theme/text_styles.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace halvex {

namespace {

// The error icon, 48 units, red.
class ErrorIcon final : public QWidget
{
public:
    explicit ErrorIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The glyph is scaled to the widget's whole rect, so the fixed 48×48 size fixes its size.
        IconGlyphs::standard().paint(
            painter, QRectF(rect()), MaterialIcon::errorOutline, palette::color(palette::redAccent));
    }
};

QLabel* styledLabel(const QString& text, TextStyle style, QRgb color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The text is shown as plain text, so markup inside an error message is shown literally and
    // not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(style));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, palette::color(color));
    label->setPalette(p);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ErrorPanel::ErrorPanel(QWidget* parent)
    : QWidget(parent)
    , m_error(styledLabel({}, TextStyle::bodyMedium, palette::white60, this))
    , m_repair(new GradientButton(QStringLiteral("Re-pair Service"), this))
    , m_repairGap(new QWidget(this))
    , m_retry(new GradientButton(QStringLiteral("Retry"), this))
{
    setObjectName(QStringLiteral("errorPanel"));
    m_error->setObjectName(QStringLiteral("initializationError"));
    // The message can be selected with the mouse, so the user can copy it.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_repair->setObjectName(QStringLiteral("repairServiceButton"));
    m_repair->setIcon(MaterialIcon::syncLock);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setIcon(MaterialIcon::refresh);
    // The 12-unit gap sits between the two buttons and is hidden together with the re-pair button,
    // so Retry moves up under the message without leaving a hole.
    m_repairGap->setFixedHeight(12);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // The stretches before the icon and after Retry keep the whole column centred vertically.
    column->addStretch();
    column->addWidget(new ErrorIcon(this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* title =
        styledLabel(QStringLiteral("Failed to start the VPN service"), TextStyle::titleLarge, palette::white, this);
    title->setObjectName(QStringLiteral("errorTitle"));
    column->addWidget(title);
    column->addSpacing(8);
    column->addWidget(m_error);
    column->addSpacing(24);
    column->addWidget(m_repair, 0, Qt::AlignHCenter);
    column->addWidget(m_repairGap);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(m_repair, &GradientButton::clicked, this, &ErrorPanel::repairClicked);
    connect(m_retry, &GradientButton::clicked, this, &ErrorPanel::retryClicked);
}

void ErrorPanel::setError(const QString& error, bool pairingRejected)
{
    m_error->setText(error);
    // The same flag drives both widgets, so the button and its gap always appear or disappear
    // together.
    m_repair->setVisible(pairingRejected);
    m_repairGap->setVisible(pairingRejected);
}

} // namespace halvex
