#pragma once

#include <QObject>
#include <QPointF>
#include <QVariantAnimation>

class QPainter;
class QPainterPath;
class QWidget;

namespace halvex {

// The ink ripple of a tappable surface: a circle spreading from the press
// point and fading, drawn by the surface inside its own outline. It runs
// only while its widget is visible.
class InkRipple final : public QObject
{
    Q_OBJECT

public:
    static constexpr int durationMs = 200;

    explicit InkRipple(QWidget& surface);

    void start(const QPointF& center);
    void stop();
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

    // Draws the ripple clipped to `outline`.
    void paint(QPainter& painter, const QPainterPath& outline) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_surface;
    QVariantAnimation m_animation;
    QPointF m_center;
    qreal m_progress = 0;
};

} // namespace halvex
