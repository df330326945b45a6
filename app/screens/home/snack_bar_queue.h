#pragma once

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
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    explicit SnackBarQueue(std::chrono::milliseconds duration = defaultDuration, QObject* parent = nullptr);

    void enqueue(const QString& text);
    // Dismisses the message showing now; the next one follows.
    void dismiss();

    const std::optional<QString>& current() const { return m_current; }
    qsizetype waiting() const { return m_waiting.size(); }

signals:
    // The message to show changed (none: nothing to show).
    void currentChanged();

private:
    void showNext();

    std::chrono::milliseconds m_duration;
    std::optional<QString> m_current;
    QQueue<QString> m_waiting;
    QTimer m_timer;
};

} // namespace halvex
