#pragma once

#include "controller/vpn_home_page_state.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace halvex {

// Transient messages, one after another: each shows for its duration, then
// the next one queued behind it takes its place.
class SnackBarQueue final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds standardDuration{4000};
    static constexpr std::chrono::milliseconds briefDuration{2000};

    explicit SnackBarQueue(QObject* parent = nullptr);

    void enqueue(const QString& text, VpnHomePageState::SnackBarLength length);
    // Dismisses the message showing now; the next one follows.
    void dismiss();

    const std::optional<QString>& current() const { return m_current; }
    // How long the message showing now stays.
    std::chrono::milliseconds currentDuration() const { return m_currentDuration; }
    qsizetype waiting() const { return m_waiting.size(); }

signals:
    // The message to show changed (none: nothing to show).
    void currentChanged();

private:
    void showNext();

    struct Message
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    std::optional<QString> m_current;
    std::chrono::milliseconds m_currentDuration{0};
    QQueue<Message> m_waiting;
    QTimer m_timer;
};

} // namespace halvex
