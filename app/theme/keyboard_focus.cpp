#include "theme/keyboard_focus.h"

#include <QFocusEvent>
#include <QWidget>

namespace halvex {

KeyboardFocus::KeyboardFocus(QWidget& widget)
    : QObject(&widget)
{
    widget.installEventFilter(this);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        m_fromKeyboard =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    } else if (event->type() == QEvent::FocusOut) {
        m_fromKeyboard = false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace halvex
