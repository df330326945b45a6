/*
 * Centres a window on the display under the cursor, else the primary one, and returns the top-left
 * point within that display's usable area.
 */
#include "platform/window_control_geometry.h"

#include <algorithm>

namespace halvex {

QPoint centredWindowPosition(const QSize& windowSize,
                             const QPoint& cursor,
                             const QList<DisplayArea>& displays,
                             qsizetype primaryIndex)
{
    if (displays.isEmpty()) {
        return {};
    }
    const auto underCursor = std::find_if(displays.cbegin(), displays.cend(), [&cursor](const DisplayArea& display) {
        return display.area.contains(cursor);
    });
    // A primary index outside the list falls back to the first display.
    const qsizetype fallback = primaryIndex >= 0 && primaryIndex < displays.size() ? primaryIndex : 0;
    const DisplayArea& target = underCursor != displays.cend() ? *underCursor : displays.at(fallback);
    const QRect area = target.visibleArea.value_or(target.area);

    // Halving truncates: a 1001-wide area and an 800-wide window give left + 100, and a 1200-wide
    // window gives max(0, -99), which is the left edge.
    const int x = area.x() + std::max(0, (area.width() - windowSize.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - windowSize.height()) / 2);
    return {x, y};
}

} // namespace halvex
