/*
 * Paints each row of a device list as a card and turns clicks on it into signals. Each method gets
 * the row's DeviceCard through the m_cardOf callback and recomputes its DeviceCardLayout from the
 * viewport's width. Because sizeHint, paint and editorEvent all compute the same layout, the areas
 * that are hit match the areas that are drawn. m_clock supplies the angle of the ping spinner. A
 * click on an enabled switch emits switchToggled with the opposite value, and other clicks on a
 * card with a copy target emit tapped.
 */
#include "screens/devices/device_card_delegate.h"

#include "platform/ping_runner.h"
#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/material_icons.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace halvex {

namespace {

// Shared by the card's outline and its focus ring, so the two line up.
constexpr qreal cardRadius = 16;
constexpr QRgb lineColour = palette::white70;

int rowWidth(const QStyleOptionViewItem& option)
{
    // Uses the view's viewport width when there is one, so every card fills the visible width;
    // otherwise it uses the option's own rect.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

QColor withAlpha(QColor colour, qreal alpha)
{
    // Scales the alpha the colour already has: a colour at 0.8 with 0.5 ends at 0.4.
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// An icon and a text on one line, the text cut with an ellipsis where it
// does not fit; gives where the text ends.
qreal paintIconLine(QPainter& painter,
                    const QRectF& box,
                    MaterialIcon icon,
                    const QString& text,
                    const QFont& font,
                    const QColor& colour)
{
    const qreal iconSize = DeviceCardLayout::iconSize;
    IconGlyphs::standard().paint(
        painter, QRectF(box.left(), box.center().y() - iconSize / 2, iconSize, iconSize), icon, colour);
    const QRectF textBox = box.adjusted(iconSize + 6, 0, 0, 0);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, textBox.width());
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Gives the right end of the text as it was drawn, after any eliding, so a caller can place
    // the next item after it, as the user line does with a 12-unit gap.
    return textBox.left() + metrics.horizontalAdvance(shown);
}

} // namespace

DeviceCardDelegate::DeviceCardDelegate(CardOf cardOf, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cardOf(std::move(cardOf))
    , m_fonts(DeviceCardFonts::standard())
{
    // Started once at construction; paintMarker reads it for the spinner's angle.
    m_clock.start();
}

DeviceCardLayout DeviceCardDelegate::layoutFor(const QModelIndex& index, const QRect& row) const
{
    return DeviceCardLayout::compute(m_cardOf(index), row, m_fonts);
}

QSize DeviceCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    // Only the width matters to the layout, so the row passed in has zero height.
    return {width, layoutFor(index, QRect(0, 0, width, 0)).height};
}

void DeviceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DeviceCard card = m_cardOf(index);
    // The same row geometry as in editorEvent, so clicks are tested against what was painted.
    const QRect row(option.rect.topLeft(), QSize(rowWidth(option), option.rect.height()));
    const DeviceCardLayout layout = DeviceCardLayout::compute(card, row, m_fonts);
    // Saving and restoring keeps this row's render hints, pens and fonts from carrying over to the
    // next row painted.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintCard(*painter, card, layout);
    // The list's current card, while the list has the keyboard's focus.
    if ((option.state & QStyle::State_HasFocus) && FocusVisibility::instance().isKeyboardMode()) {
        FocusRing::paint(*painter, layout.card, cardRadius);
    }
    painter->restore();
}

void DeviceCardDelegate::paintCard(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const
{
    QPainterPath outline;
    // The half-unit inset puts the one-unit hairline on pixel centres, so antialiasing does not
    // blur it over two pixels.
    outline.addRoundedRect(layout.card.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    painter.fillPath(outline, palette::color(palette::glassFill));
    painter.setPen(QPen(palette::color(palette::hairline), 1));
    painter.drawPath(outline);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::accentGradient(layout.avatar));
    painter.drawEllipse(layout.avatar);
    IconGlyphs::standard().paint(
        painter, layout.avatar.adjusted(10, 10, -10, -10), MaterialIcon::devices, palette::color(palette::white));

    const QFontMetricsF titleMetrics(m_fonts.title);
    painter.setFont(m_fonts.title);
    painter.setPen(palette::color(palette::white));
    painter.drawText(layout.title,
                     Qt::AlignVCenter | Qt::AlignLeft,
                     titleMetrics.elidedText(card.title, Qt::ElideRight, layout.title.width()));
    paintMarker(painter, card, layout);

    const QColor line = palette::color(lineColour);
    // The user is drawn only after an address, on the same line.
    if (card.addressLine) {
        QRectF box = layout.addressLine;
        const qreal end = paintIconLine(painter, box, MaterialIcon::router, *card.addressLine, m_fonts.line, line);
        if (card.user) {
            box.setLeft(end + 12);
            paintIconLine(painter, box, MaterialIcon::person, *card.user, m_fonts.line, line);
        }
    }
    if (card.publicHost) {
        paintIconLine(painter, layout.publicHostLine, MaterialIcon::publicGlobe, *card.publicHost, m_fonts.line, line);
    }
    if (card.tunnelPill) {
        const QColor colour = card.tunnelPill->colour;
        QPainterPath pill;
        pill.addRoundedRect(layout.pill.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(pill, withAlpha(colour, 0.2));
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(pill);
        painter.setFont(m_fonts.pill);
        const QRectF text = layout.pill.adjusted(10, 0, -10, 0);
        painter.drawText(text,
                         Qt::AlignCenter,
                         QFontMetricsF(m_fonts.pill).elidedText(card.tunnelPill->text, Qt::ElideRight, text.width()));
        // The static host line is drawn only together with the tunnel pill.
        if (card.staticHostLine) {
            paintIconLine(painter, layout.staticHostLine, MaterialIcon::dns, *card.staticHostLine, m_fonts.line, line);
        }
    }
    // Bounded by both lists, so badges without a layout box are not drawn.
    for (qsizetype i = 0; i < card.badges.size() && i < layout.badges.size(); ++i) {
        const DeviceCardRules::Badge& badge = card.badges.at(i);
        const QRectF box = layout.badges.at(i);
        QPainterPath pill;
        // A radius of half the height gives fully round ends.
        pill.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
        painter.fillPath(pill, withAlpha(badge.colour, 0.12));
        painter.setPen(QPen(badge.colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(pill);
        painter.setFont(m_fonts.badge);
        painter.drawText(box, Qt::AlignCenter, badge.text);
    }
    if (card.showsSwitch) {
        paintSwitch(painter, card, layout);
    }
}

void DeviceCardDelegate::paintMarker(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const
{
    // A card without a ping status shows no marker or latency.
    if (!card.ping) {
        return;
    }
    const QRectF box = layout.marker;
    if (*card.ping == PingStatus::pinging) {
        // A quarter-turn arc that goes round once a second.
        const int start = -static_cast<int>((m_clock.elapsed() % 1000) * 360 / 1000) * 16;
        painter.setPen(QPen(palette::color(palette::accentPink), 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(box.adjusted(1, 1, -1, -1), start, 270 * 16);
        return;
    }
    // Any status other than success that reaches this point is painted red.
    QColor colour = palette::color(*card.ping == PingStatus::success ? palette::green : palette::red);
    if (card.pingStale) {
        // An old result: the colour stays, faded, as a ring without its glow.
        colour.setAlphaF(0.45);
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));
        if (card.averagePingMs) {
            painter.setFont(m_fonts.ping);
            // A stale result shows the raw number with "ms", while a fresh one goes through
            // latencyText.
            painter.drawText(
                layout.averagePing, Qt::AlignVCenter | Qt::AlignLeft, QString::number(*card.averagePingMs) + u"ms");
        }
        return;
    }
    // The glow's radius is the box's full width, so it spreads beyond the marker and fades to
    // transparent.
    QRadialGradient glow(box.center(), box.width());
    glow.setColorAt(0, withAlpha(colour, 0.5));
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(box.center(), box.width(), box.width());
    painter.setBrush(colour);
    painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    if (card.averagePingMs) {
        painter.setFont(m_fonts.ping);
        painter.setPen(colour);
        painter.drawText(layout.averagePing, Qt::AlignVCenter | Qt::AlignLeft, latencyText(*card.averagePingMs));
    }
}

void DeviceCardDelegate::paintSwitch(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const
{
    const QRectF track = layout.switchTrack;
    painter.save();
    if (!card.switchEnabled) {
        // The opacity is undone by the restore below, so the caption is not dimmed.
        painter.setOpacity(0.4);
    }
    const QColor green = palette::color(palette::green);
    const QColor red = palette::color(palette::red);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(card.allowed ? withAlpha(green, 0.5) : withAlpha(red, 0.3));
    painter.drawRoundedRect(track, radius, radius);
    // The thumb sits 4 units inside the track: a 24-unit-high track gives a 16-unit thumb.
    const qreal thumb = track.height() - 8;
    // An allowed card puts the thumb at the right end; a blocked card puts it at the left.
    const qreal thumbLeft = card.allowed ? track.right() - 4 - thumb : track.left() + 4;
    painter.setBrush(card.allowed ? green : red);
    painter.drawEllipse(QRectF(thumbLeft, track.top() + 4, thumb, thumb));
    painter.restore();

    painter.setFont(m_fonts.line);
    painter.setPen(palette::color(palette::white60));
    painter.drawText(layout.caption, Qt::AlignCenter, card.allowed ? QStringLiteral("Allow") : QStringLiteral("Block"));
}

bool DeviceCardDelegate::editorEvent(QEvent* event,
                                     QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // Only button releases are handled here; every other event goes to the default handling.
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        // Other buttons are not consumed.
        return false;
    }
    const QRect row(option.rect.topLeft(), QSize(rowWidth(option), option.rect.height()));
    const DeviceCard card = m_cardOf(index);
    const DeviceCardLayout layout = DeviceCardLayout::compute(card, row, m_fonts);
    const QPointF at = mouse->position();
    // Clicks in the spacing between cards do nothing.
    if (!layout.card.contains(at)) {
        return false;
    }
    // The switch's target is a little larger than its track.
    if (card.showsSwitch && layout.switchTrack.adjusted(-8, -8, 8, 8 + layout.caption.height()).contains(at)) {
        if (card.switchEnabled) {
            emit switchToggled(index, !card.allowed);
        }
        // A click on a disabled switch is still consumed, so it does not fall through to a tap.
        return true;
    }
    // The click is consumed whether or not a tap is emitted.
    if (card.copyTarget) {
        emit tapped(index);
    }
    return true;
}

} // namespace halvex
