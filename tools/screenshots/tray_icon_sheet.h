#pragma once

#include <QColor>
#include <QImage>

namespace halvex::screenshots {

// Every tray picture at 16, 22, 32 and 48 pixels, one state a row, on a
// background such as a light or a dark panel, drawn as the tray draws them.
QImage trayIconSheet(const QColor& background);

} // namespace halvex::screenshots
