/*
 * Paints the scan page's camera area. It fills a black rounded picture area, then draws either the
 * latest frame covering it or a camera-off icon with the reason, then the hairline frame. The pink
 * viewfinder is drawn only while no reason is set. showFrame and showUnavailable switch between
 * the two states, each clearing the other's data, toggling the optional actions widget and asking
 * for a repaint.
 */
#include "screens/qr/qr_camera_view.h"

#include "theme/halvex_palette.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace halvex {

QrCameraView::QrCameraView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrCameraView"));
    // Not opaque: the corners outside the rounded frame leave the parent's background showing.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void QrCameraView::setUnavailableActions(QWidget* actions)
{
    m_actions = actions;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 40);
    // The stretch above pushes the actions to the bottom of the view, centred within the given
    // margins.
    column->addStretch();
    column->addWidget(actions, 0, Qt::AlignHCenter);
    // Follows the current state, so actions set after showUnavailable appear at once.
    actions->setVisible(!m_reason.isEmpty());
}

void QrCameraView::showFrame(const QImage& frame)
{
    m_frame = frame;
    m_reason.clear();
    if (m_actions) {
        m_actions->hide();
    }
    update();
}

void QrCameraView::showUnavailable(const QString& reason)
{
    m_frame = QImage();
    m_reason = reason;
    if (m_actions) {
        m_actions->show();
    }
    update();
}

QRectF QrCameraView::pictureArea() const
{
    // Two pixels in from each edge, inside the 2-pixel hairline frame stroked one pixel in.
    return QRectF(rect()).adjusted(2, 2, -2, -2);
}

QSize QrCameraView::picturePixels() const
{
    // A 300x200 area at ratio 2 gives 600x400, the size the page asks the preparer to crop frames
    // to.
    return (pictureArea().size() * devicePixelRatioF()).toSize();
}

void QrCameraView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QRectF picture = pictureArea();
    QPainterPath clip;
    clip.addRoundedRect(picture, pictureRadius, pictureRadius);
    painter.fillPath(clip, Qt::black);

    if (!m_frame.isNull()) {
        // A picture readied for this box is drawn as it is. Another one (the
        // box was resized since) is scaled here to cover the box until the
        // next frame comes readied for the new size.
        const QSizeF size = m_frame.deviceIndependentSize();
        // A picture readied for this box has the same size as the area, so target equals the area
        // and smooth scaling stays off. After a resize, the old picture is scaled around the
        // centre and clipped.
        const QSizeF scaled = size.scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(picture.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.save();
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled != size);
        painter.drawImage(target, m_frame);
        painter.restore();
    } else if (!m_reason.isEmpty()) {
        // A 48x48 icon, centred horizontally, its top 96 above the picture's centre.
        const QRectF icon(picture.center().x() - 24, picture.center().y() - 96, 48, 48);
        IconGlyphs::standard().paint(painter, icon, MaterialIcon::videocamOff, palette::color(palette::white60));
        painter.setFont(themeFont(TextStyle::bodyMedium));
        painter.setPen(palette::color(palette::white70));
        // The text runs from 12 below the icon to the picture's bottom, 24 in from each side.
        const QRectF text(
            picture.left() + 24, icon.bottom() + 12, picture.width() - 48, picture.bottom() - icon.bottom());
        painter.drawText(text,
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         m_reason + u"\nRead the code from an image instead.");
    }

    painter.setPen(QPen(palette::color(palette::hairline), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, frameRadius, frameRadius);

    const QRectF finder = picture.adjusted(viewfinderInset, viewfinderInset, -viewfinderInset, -viewfinderInset);
    // A box smaller than twice the inset gives an invalid finder rect, and no viewfinder is drawn.
    if (m_reason.isEmpty() && finder.isValid()) {
        painter.setPen(QPen(palette::color(palette::accentPink), 2));
        painter.drawRoundedRect(finder, viewfinderRadius, viewfinderRadius);
    }
}

} // namespace halvex
