/*
 * Builds a rounded banner row with a warning icon, a wrapping message and a flat Reconnect button,
 * and paints its own glass background with an amber hairline. The button's click is forwarded
 * unchanged as reconnectClicked, and setConnecting only enables or disables that button.
 */
#include "screens/home/reconnect_banner.h"

#include "theme/halvex_palette.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace halvex {

namespace {

// A fixed 20 by 20 widget that paints the sync-problem glyph in amber, so the icon follows the
// theme's glyph set rather than a pixmap.
class BannerIcon final : public QWidget
{
public:
    explicit BannerIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        IconGlyphs::standard().paint(
            painter, QRectF(rect()), MaterialIcon::syncProblem, palette::color(palette::amber));
    }
};

} // namespace

ReconnectBanner::ReconnectBanner(QWidget* parent)
    : QWidget(parent)
    , m_reconnect(new QPushButton(QStringLiteral("Reconnect"), this))
{
    setObjectName(QStringLiteral("reconnectBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    // Spacing is zero so that the only gap is the explicit 12 pixels between icon and text.
    row->setSpacing(0);
    row->addWidget(new BannerIcon(this));
    row->addSpacing(12);
    auto* text = new QLabel(QStringLiteral("Settings changed - reconnect to apply"), this);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("reconnectBannerText"));
    text->setFont(themeFont(TextStyle::bodySmall));
    // With stretch 1 the wrapping message takes the spare width and pushes the button to the right
    // end.
    text->setWordWrap(true);
    QPalette white = text->palette();
    white.setColor(QPalette::WindowText, palette::color(palette::white));
    text->setPalette(white);
    row->addWidget(text, 1);

    m_reconnect->setObjectName(QStringLiteral("reconnectButton"));
    m_reconnect->setCursor(Qt::PointingHandCursor);
    m_reconnect->setFont(themeFont(TextStyle::labelLarge));
    m_reconnect->setFlat(true);
    // The focus rule cuts padding by exactly the 2-pixel border it adds (8 to 6 and 12 to 10), so
    // the button keeps its size when it gains focus; the disabled rule is what setConnecting
    // shows.
    m_reconnect->setStyleSheet(QStringLiteral("QPushButton { color: #FF64C8; background: transparent; border: none;"
                                              " padding: 8px 12px; border-radius: 16px; }"
                                              "QPushButton:hover { background: rgba(255, 100, 200, 30); }"
                                              "QPushButton:focus { border: 2px solid rgba(255, 255, 255, 230);"
                                              " padding: 6px 10px; }"
                                              "QPushButton:disabled { color: rgba(255, 100, 200, 97); }"));
    row->addWidget(m_reconnect);
    connect(m_reconnect, &QPushButton::clicked, this, &ReconnectBanner::reconnectClicked);
}

void ReconnectBanner::setConnecting(bool connecting)
{
    m_reconnect->setEnabled(!connecting);
}

void ReconnectBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette::color(palette::amber);
    border.setAlphaF(0.5F);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette::color(palette::glassFill));
    // The half-pixel inset keeps the 1-pixel border on whole pixels and inside the widget; 16 is
    // the corner radius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace halvex
