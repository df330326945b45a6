#include "screens/home/snack_bar_queue.h"

namespace halvex {

SnackBarQueue::SnackBarQueue(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent)
    , m_duration(duration)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarQueue::dismiss);
}

void SnackBarQueue::enqueue(const QString& text)
{
    m_waiting.enqueue(text);
    if (!m_current) {
        showNext();
    }
}

void SnackBarQueue::dismiss()
{
    m_timer.stop();
    m_current.reset();
    showNext();
}

void SnackBarQueue::showNext()
{
    if (m_waiting.isEmpty()) {
        emit currentChanged();
        return;
    }
    m_current = m_waiting.dequeue();
    m_timer.start(m_duration);
    emit currentChanged();
}

} // namespace halvex
