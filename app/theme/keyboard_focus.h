#pragma once

#include <QObject>

class QPainter;
class QRectF;
class QWidget;

namespace halvex {

// Whether focus rings show: only while the user works the app with the
// keyboard. A key press turns them on, a mouse press or touch off, so a
// click leaves no ring behind and every keyboard move (Tab, arrows, a
// shortcut, focus handed back after a page closes) shows where it went.
class FocusVisibility final : public QObject
{
    Q_OBJECT

public:
    static FocusVisibility& instance();

    bool isKeyboardMode() const { return m_keyboard; }
    // For tests and for the first key of a session.
    void setKeyboardMode(bool keyboard);

signals:
    void modeChanged(bool keyboard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusVisibility();

    bool m_keyboard = false;
};

// Tells a widget whether to draw its focus ring: it has the focus and the
// keyboard is in use. It repaints the widget when either changes.
class KeyboardFocus final : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardFocus(QWidget& widget);

    bool isShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_widget;
};

// The ring itself: the same mark on every control, white on the dark theme,
// inside `bounds` with corner `radius`.
namespace FocusRing {

inline constexpr qreal width = 2;

void paint(QPainter& painter, const QRectF& bounds, qreal radius);

} // namespace FocusRing

} // namespace halvex
