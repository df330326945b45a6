/*
 * Keeps a FIFO of messages with one shown at a time; a single-shot timer started for each
 * message's duration calls dismiss, which clears it and shows the next. Every change of the
 * current message, including the queue running empty, is signalled through currentChanged.
 */
#include "screens/home/snack_bar_queue.h"

namespace halvex {

SnackBarQueue::SnackBarQueue(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarQueue::dismiss);
}

void SnackBarQueue::enqueue(const QString& text, VpnHomePageState::SnackBarLength length)
{
    const bool brief = length == VpnHomePageState::SnackBarLength::brief;
    m_waiting.enqueue({text, brief ? briefDuration : standardDuration});
    // A new message shows at once only when nothing is showing; otherwise it waits until the
    // current one times out or is dismissed.
    if (!m_current) {
        showNext();
    }
}

void SnackBarQueue::dismiss()
{
    m_timer.stop();
    m_current.reset();
    m_currentDuration = std::chrono::milliseconds{0};
    showNext();
}

void SnackBarQueue::showNext()
{
    // The signal is sent even when nothing waits, so a display can hide after the last message;
    // dismissing with nothing shown still sends it.
    if (m_waiting.isEmpty()) {
        emit currentChanged();
        return;
    }
    const Message next = m_waiting.dequeue();
    m_current = next.text;
    m_currentDuration = next.duration;
    m_timer.start(m_currentDuration);
    emit currentChanged();
}

} // namespace halvex
