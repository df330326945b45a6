#pragma once

#include "screens/devices/device_list_model.h"

#include <QFont>
#include <QList>
#include <QRectF>

namespace halvex {

// Fonts of a device card, from the theme.
struct DeviceCardFonts
{
    QFont title;
    QFont line;
    QFont pill;
    QFont badge;
    QFont ping;

    static DeviceCardFonts standard();
};

// Where each part of one device card goes inside its row. Painting and
// hit testing (the switch, the tap) read the same geometry.
struct DeviceCardLayout
{
    static constexpr int cardGap = 12;
    static constexpr int padding = 16;
    static constexpr int avatarSize = 44;
    static constexpr int columnGap = 12;
    static constexpr int lineGap = 6;
    // The least heights: larger text makes them taller.
    static constexpr int minLineHeight = 18;
    static constexpr int iconSize = 14;
    static constexpr int minPillHeight = 24;
    static constexpr int minBadgeHeight = 22;
    static constexpr int badgePadding = 8;
    static constexpr int markerSize = 10;
    static constexpr QSize switchSize{48, 28};
    static constexpr int minCaptionHeight = 16;
    static constexpr int trailingWidth = 64;

    QRectF card;
    QRectF avatar;
    QRectF title;
    QRectF marker;
    QRectF averagePing;
    QRectF addressLine;
    QRectF publicHostLine;
    QRectF pill;
    QRectF staticHostLine;
    QList<QRectF> badges;
    QRectF switchTrack;
    QRectF caption;
    // The row's whole height, the gap below the card included.
    int height = 0;

    static DeviceCardLayout compute(const DeviceCard& card, const QRect& row, const DeviceCardFonts& fonts);
};

} // namespace halvex
