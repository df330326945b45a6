/*
 * Tracks keyboard versus pointer use across the whole application and tells each widget when to
 * draw its focus ring. One FocusVisibility filters every application event and emits modeChanged
 * on a switch; each KeyboardFocus repaints its widget on that signal while it has focus and on its
 * own focus changes, and FocusRing::paint draws the ring inside the given bounds.
 */
#include "theme/keyboard_focus.h"

#include "theme/halvex_palette.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace halvex {

FocusVisibility::FocusVisibility()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // With no application yet, nothing is filtered and the object has no parent.
        setParent(application);
        application->installEventFilter(this);
    }
}

FocusVisibility& FocusVisibility::instance()
{
    // Parented to the application, so it goes with it; a new application
    // (a test's) gets a new one.
    static QPointer<FocusVisibility> shared;
    // The QPointer empties when the application deletes its child, so the next call builds a new
    // one.
    if (!shared) {
        shared = new FocusVisibility;
    }
    return *shared;
}

void FocusVisibility::setKeyboardMode(bool keyboard)
{
    if (m_keyboard == keyboard) {
        return;
    }
    m_keyboard = keyboard;
    // Only the focused widget can show a ring, so only it is repainted here.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->update();
    }
    emit modeChanged(keyboard);
}

bool FocusVisibility::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // Only what reaches a widget: events also pass here for its window.
        if (watched->isWidgetType()) {
            setKeyboardMode(true);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        setKeyboardMode(false);
        break;
    default:
        break;
    }
    // No event is consumed; the filter only watches.
    return QObject::eventFilter(watched, event);
}

KeyboardFocus::KeyboardFocus(QWidget& widget)
    : QObject(&widget)
    , m_widget(widget)
{
    widget.installEventFilter(this);
    connect(&FocusVisibility::instance(), &FocusVisibility::modeChanged, this, [this] {
        if (m_widget.hasFocus()) {
            m_widget.update();
        }
    });
}

bool KeyboardFocus::isShown() const
{
    return m_widget.hasFocus() && FocusVisibility::instance().isKeyboardMode();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        m_widget.update();
    }
    return QObject::eventFilter(watched, event);
}

namespace FocusRing {

void paint(QPainter& painter, const QRectF& bounds, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::color(palette::white90), width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen width inward keeps the stroke inside the bounds: a 2-pixel pen is inset by 1.
    const qreal inset = width / 2;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace FocusRing

} // namespace halvex
