#pragma once

#include "theme/material_icons.h"

#include <QColor>
#include <QWidget>

namespace halvex {

// One icon, drawn from the icon font whenever it is painted: it is sharp at
// the pixel ratio of whatever screen the window is on, and follows a move
// to another one, as no pixmap made beforehand could.
class IconLabel final : public QWidget
{
    Q_OBJECT

public:
    IconLabel(MaterialIcon icon, int size, const QColor& color, QWidget* parent = nullptr);

    MaterialIcon icon() const { return m_icon; }
    void setIcon(MaterialIcon icon);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MaterialIcon m_icon;
    QColor m_color;
};

} // namespace halvex
