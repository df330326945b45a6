#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace halvex {

class DropShadow;
class InkRipple;

// A translucent card around its content: glass fill, a hairline border,
// rounded corners and a soft shadow below. A tappable card reacts to a click
// anywhere on it with a ripple clipped to its corners and emits tapped().
class GlassCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int defaultPadding = 24;
    static constexpr qreal cornerRadius = 24;

    explicit GlassCard(QWidget* parent = nullptr);

    // The content goes here, inside the padding.
    QVBoxLayout* contentLayout() const { return m_layout; }

    void setPadding(const QMargins& padding);
    QMargins padding() const;
    void setFillColor(const QColor& color);
    const QColor& fillColor() const { return m_fill; }
    void setTappable(bool tappable);
    bool isTappable() const { return m_tappable; }
    DropShadow* dropShadow() const { return m_shadow; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QColor m_fill;
    bool m_tappable = false;
    bool m_pressed = false;
    InkRipple* m_ripple;
    DropShadow* m_shadow;
};

} // namespace halvex
