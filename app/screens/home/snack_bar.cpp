/*
 * Shows the queue's current message as a bar laid over the bottom of its parent widget, as a child
 * that no layout manages. It follows the queue through currentChanged, hiding when there is no
 * message, and re-places itself through an event filter on the parent whenever the parent is
 * resized while the bar is visible.
 */
#include "screens/home/snack_bar.h"

#include "screens/home/snack_bar_queue.h"
#include "theme/halvex_palette.h"
#include "theme/text_styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace halvex {

SnackBar::SnackBar(SnackBarQueue& queue, QWidget* parent)
    : QWidget(parent)
    , m_queue(queue)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("snackBar"));
    m_label->setObjectName(QStringLiteral("snackBarText"));
    // Messages carry text from outside (an address from the lighthouse, a
    // service's reply): never markup, which could load local files.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(themeFontOfSize(14));
    m_label->setWordWrap(true);
    QPalette white = m_label->palette();
    white.setColor(QPalette::WindowText, palette::color(palette::white));
    m_label->setPalette(white);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(m_label);
    // The parent is dereferenced here and in placeAtBottom, so the constructor needs a non-null
    // parent.
    parent->installEventFilter(this);
    connect(&m_queue, &SnackBarQueue::currentChanged, this, &SnackBar::refresh);
    // The first refresh covers a queue that already holds a message when the bar is created.
    refresh();
}

QString SnackBar::text() const
{
    return m_label->text();
}

void SnackBar::refresh()
{
    const std::optional<QString>& current = m_queue.current();
    if (!current) {
        hide();
        return;
    }
    m_label->setText(*current);
    placeAtBottom();
    show();
    // Raising on every show keeps the bar above siblings that may have been shown or raised since.
    raise();
}

void SnackBar::placeAtBottom()
{
    const QWidget* host = parentWidget();
    const int width = host->width();
    // The wrapping label makes the height depend on the width; when the layout gives no height for
    // a width, the size hint's height is used instead.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(0, host->height() - height, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the parent while visible matter; a hidden bar is placed again by refresh
    // when it next shows.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        placeAtBottom();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBar::mousePressEvent(QMouseEvent*)
{
    // A click makes way for the next message.
    m_queue.dismiss();
}

void SnackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::color(palette::snackBackground));
}

} // namespace halvex
