/*
 * Works out where each part of one device card sits inside its list row, and picks the card's
 * fonts from the theme. compute stacks the parts from top to bottom: the title row, the optional
 * text lines, the tunnel pill and the wrapping badges. It then sizes the card so the trailing
 * switch and its caption fit, and centres them vertically. Every height is the larger of a fixed
 * least value and the font's own height, so bigger desktop text makes the card taller. Painting
 * and hit testing both read the returned rectangles.
 */
#include "screens/devices/device_card_layout.h"

#include "theme/text_styles.h"

#include <QFontMetricsF>

#include <algorithm>

namespace halvex {

DeviceCardFonts DeviceCardFonts::standard()
{
    DeviceCardFonts fonts;
    fonts.title = themeFont(TextStyle::titleLarge);
    fonts.line = themeFont(TextStyle::bodySmall);
    fonts.pill = themeFont(TextStyle::bodySmall);
    // The pill text gets its own point size on top of the body style. The badge font is copied
    // from the pill, so it inherits that size and only its weight differs.
    fonts.pill.setPointSizeF(pointsForUnits(10));
    fonts.pill.setWeight(QFont::DemiBold);
    fonts.badge = fonts.pill;
    fonts.badge.setWeight(QFont::Medium);
    fonts.ping = themeFont(TextStyle::bodySmall);
    fonts.ping.setWeight(QFont::DemiBold);
    return fonts;
}

DeviceCardLayout DeviceCardLayout::compute(const DeviceCard& card, const QRect& row, const DeviceCardFonts& fonts)
{
    DeviceCardLayout layout;
    // Heights grow with the text when the desktop's fonts are larger.
    const QFontMetricsF lineMetrics(fonts.line);
    const qreal lineHeight = std::max<qreal>(minLineHeight, lineMetrics.height());
    const qreal pillHeight = std::max<qreal>(minPillHeight, QFontMetricsF(fonts.pill).height() + 8);
    const qreal badgeHeight = std::max<qreal>(minBadgeHeight, QFontMetricsF(fonts.badge).height() + 6);
    const qreal captionHeight = std::max<qreal>(minCaptionHeight, lineMetrics.height());
    // The card starts with zero height; its bottom is set only once all the content below has been
    // placed.
    layout.card = QRectF(row.left(), row.top(), row.width(), 0);

    const qreal left = row.left() + padding;
    // QRect::right() is left + width - 1, so the + 1 gives the true edge. For a row at 0 that is
    // 400 wide with a switch: 400 - 16 - 64 = 320.
    const qreal right = row.right() + 1 - padding - (card.showsSwitch ? trailingWidth : 0);
    const qreal top = row.top() + padding;
    layout.avatar = QRectF(left, top, avatarSize, avatarSize);

    // With left 16 this gives 16 + 44 + 12 = 72; against the right edge of 320 the text width is
    // 248.
    const qreal textLeft = left + avatarSize + columnGap;
    const qreal textWidth = std::max<qreal>(right - textLeft, 40);
    qreal y = top;

    // Title row: the name, then the marker and the average time.
    const QFontMetricsF titleMetrics(fonts.title);
    const qreal titleHeight = std::max<qreal>(titleMetrics.height(), 22);
    const qreal markerRoom = markerSize + 8 + (card.averagePingMs ? 48 : 0);
    // The title is cut short so the marker and the average time still fit after it. The room left
    // is 10 + 8 = 18, or 66 with an average ping. A narrow row can make this negative, hence the
    // clamp to 0 below.
    const qreal titleWidth = std::min(titleMetrics.horizontalAdvance(card.title) + 1, textWidth - markerRoom);
    layout.title = QRectF(textLeft, y, std::max<qreal>(titleWidth, 0), titleHeight);
    if (card.ping) {
        // The marker follows the title's actual width, not the full text column, and is centred on
        // the title's height.
        layout.marker = QRectF(layout.title.right() + 8, y + (titleHeight - markerSize) / 2, markerSize, markerSize);
        if (card.averagePingMs) {
            layout.averagePing = QRectF(layout.marker.right() + 6, y, 42, titleHeight);
        }
    }
    y += titleHeight;

    if (card.addressLine) {
        // Text lines are separated by half a gap; the pill and the badges below get a full gap.
        y += lineGap / 2.0;
        layout.addressLine = QRectF(textLeft, y, textWidth, lineHeight);
        y += lineHeight;
    }
    if (card.publicHost) {
        y += lineGap / 2.0;
        layout.publicHostLine = QRectF(textLeft, y, textWidth, lineHeight);
        y += lineHeight;
    }
    if (card.tunnelPill) {
        y += lineGap;
        const QFontMetricsF pillMetrics(fonts.pill);
        const qreal width = std::min(pillMetrics.horizontalAdvance(card.tunnelPill->text) + 2 * 10, textWidth);
        layout.pill = QRectF(textLeft, y, width, pillHeight);
        y += pillHeight;
        // The static host line is placed only under a tunnel pill, so a card without a pill never
        // gets one.
        if (card.staticHostLine) {
            y += lineGap / 2.0;
            layout.staticHostLine = QRectF(textLeft, y, textWidth, lineHeight);
            y += lineHeight;
        }
    }
    if (!card.badges.isEmpty()) {
        y += lineGap;
        const QFontMetricsF badgeMetrics(fonts.badge);
        qreal x = textLeft;
        for (const DeviceCardRules::Badge& badge : card.badges) {
            const qreal width = badgeMetrics.horizontalAdvance(badge.text) + 2 * badgePadding;
            // A badge wraps only if it is not first on its line. A single badge wider than the
            // column therefore stays put and runs past it rather than leaving an empty line.
            if (x > textLeft && x + width > textLeft + textWidth) {
                // Wraps onto the next line.
                x = textLeft;
                y += badgeHeight + lineGap;
            }
            layout.badges.append(QRectF(x, y, width, badgeHeight));
            x += width + 6;
        }
        y += badgeHeight;
    }

    // The avatar may reach lower than short text, so the content ends at whichever of the two is
    // lower.
    const qreal contentBottom = std::max(y, layout.avatar.bottom());
    const qreal trailingHeight = switchSize.height() + 4 + captionHeight;
    // Worked example: with no optional lines and a caption height of 16, the trailing height is 28
    // + 4 + 16 = 48. The bottom is max(top + 44, top + 48) + 16, which is the row top plus 80.
    const qreal cardBottom = std::max(contentBottom, top + trailingHeight) + padding;
    layout.card.setBottom(cardBottom);
    if (card.showsSwitch) {
        const qreal trailingLeft = row.right() + 1 - padding - trailingWidth;
        // The switch and caption block is centred on the finished card, so a tall card keeps the
        // switch in its middle.
        const qreal middle = layout.card.center().y();
        const qreal trailingTop = middle - trailingHeight / 2;
        layout.switchTrack = QRectF(trailingLeft + (trailingWidth - switchSize.width()) / 2.0,
                                    trailingTop,
                                    switchSize.width(),
                                    switchSize.height());
        layout.caption = QRectF(trailingLeft, layout.switchTrack.bottom() + 4, trailingWidth, captionHeight);
    }
    // Rounds the card up to whole pixels and adds the gap below it; the example above gives 80 +
    // 12 = 92.
    layout.height = static_cast<int>(std::ceil(cardBottom - row.top())) + cardGap;
    return layout;
}

} // namespace halvex
