#pragma once

#include "theme/material_icons.h"

#include <QAbstractButton>

#include <optional>

namespace halvex {

class KeyboardFocus;

class DropShadow;
class InkRipple;

// The screens' main button: icon and label on the accent gradient with a
// pink glow (primary), or a quiet glass look (secondary). A disabled button
// (one without an action) keeps its label and colours; it only loses its
// glow and ignores clicks.
class GradientButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int horizontalPadding = 24;
    static constexpr int verticalPadding = 16;
    static constexpr int iconSize = 20;
    static constexpr int iconGap = 8;

    explicit GradientButton(const QString& label, QWidget* parent = nullptr);

    void setIcon(std::optional<MaterialIcon> icon);
    std::optional<MaterialIcon> materialIcon() const { return m_icon; }
    void setSecondary(bool secondary);
    bool isSecondary() const { return m_secondary; }
    // Whether the pink glow is painted below the button.
    bool hasGlow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateGlow();

    std::optional<MaterialIcon> m_icon;
    bool m_secondary = false;
    InkRipple* m_ripple;
    DropShadow* m_glow;
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
