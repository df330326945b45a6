/*
 * Declares the round icon button, whose size hint is twice its icon size each way, and which owns
 * a ripple and a focus helper parented to itself.
 */
#pragma once

#include "theme/material_icons.h"

#include <QAbstractButton>
#include <QColor>

namespace halvex {

class KeyboardFocus;

class InkRipple;

// A round, borderless button showing one icon (header actions, refresh).
class IconButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int defaultIconSize = 24;

    explicit IconButton(MaterialIcon icon, QWidget* parent = nullptr);

    void setMaterialIcon(MaterialIcon icon);
    MaterialIcon materialIcon() const { return m_icon; }
    void setIconColor(const QColor& color);
    void setIconPixelSize(int size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MaterialIcon m_icon;
    QColor m_color;
    // Also sets the button's size hint: 24 gives a 48-pixel square.
    int m_iconSize = defaultIconSize;
    bool m_hovered = false;
    InkRipple* m_ripple;
    // Set in the constructor body; null only before that.
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
