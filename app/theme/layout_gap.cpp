#include "theme/layout_gap.h"

#include <QEvent>

namespace halvex {

LayoutGap::LayoutGap(int height, QWidget& belongsTo, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setVisible(!belongsTo.isHidden());
    belongsTo.installEventFilter(this);
}

bool LayoutGap::eventFilter(QObject* watched, QEvent* event)
{
    // Sent when the widget itself is shown or hidden, whatever its parent is.
    if (event->type() == QEvent::ShowToParent) {
        setVisible(true);
    } else if (event->type() == QEvent::HideToParent) {
        setVisible(false);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace halvex
