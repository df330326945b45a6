/*
 * Declares the spinner widget, which owns its animation and the last phase it produced, and fixes
 * itself to a square of the given diameter.
 */
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace halvex {

class KeyboardFocus;

// An indeterminate circular progress indicator. It spins only while shown.
class ProgressRing final : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressRing(int diameter, qreal strokeWidth, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // True only between a show and the next hide, since the loop never ends on its own.
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    qreal m_strokeWidth;
    QColor m_color;
    QVariantAnimation m_spin;
    qreal m_phase = 0;
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
