/*
 * Draws the tray icons as a grid: one row per kind in the listed order and one column per size,
 * each picture centred in a 64-pixel square cell on the given background.
 */
#include "tray_icon_sheet.h"

#include "platform/gui/qt_tray_icon.h"
#include "services/tray_menu.h"

#include <QPainter>

namespace halvex::screenshots {

QImage trayIconSheet(const QColor& background)
{
    const QList<TrayIconKind> kinds{TrayIconKind::disconnected,
                                    TrayIconKind::connecting,
                                    TrayIconKind::connected,
                                    TrayIconKind::exitNode,
                                    TrayIconKind::noContact,
                                    TrayIconKind::error};
    const QList<int> sizes{16, 22, 32, 48};
    constexpr int cell = 64;
    // Four sizes and six kinds make a 256 by 384 image.
    QImage sheet(cell * int(sizes.size()), cell * int(kinds.size()), QImage::Format_ARGB32);
    sheet.fill(background);
    QPainter painter(&sheet);
    for (int row = 0; row < kinds.size(); ++row) {
        // Each icon is loaded through the same path lookup and loader the tray uses.
        const QIcon icon = QtTrayIcon::iconFor(TrayMenu::iconPath(kinds[row]));
        for (int column = 0; column < sizes.size(); ++column) {
            const int side = sizes[column];
            const QPixmap pixmap = icon.pixmap(QSize(side, side));
            // Centring offsets by (64 − side) / 2, so 24 pixels for 16 and 8 pixels for 48.
            painter.drawPixmap(column * cell + (cell - side) / 2, row * cell + (cell - side) / 2, pixmap);
        }
    }
    return sheet;
}

} // namespace halvex::screenshots
