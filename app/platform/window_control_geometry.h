#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace halvex {

// One display as the window system reports it: its full area and, when known,
// the part left free by panels and docks.
struct DisplayArea
{
    QRect area;
    std::optional<QRect> visibleArea;
};

// Where a window of the given size goes to be centred: on the first display
// whose area holds the cursor, else the primary one, in the middle of that
// display's visible area (its full area when none is known). A window larger
// than that area is kept at its top-left corner so its title bar stays
// reachable. With no display at all the origin is returned.
QPoint centredWindowPosition(const QSize& windowSize,
                             const QPoint& cursor,
                             const QList<DisplayArea>& displays,
                             qsizetype primaryIndex);

} // namespace halvex
