#pragma once

#include <QString>
#include <QWidget>

namespace halvex {

// Says something to assistive technology without moving the focus: a status
// change ("Connected to home.example.net") or a transient message. It is a
// notification that nobody sees; each announcement replaces its text, sent
// as a text change that carries the words and as a change of its name,
// which screen readers speak for a live label (Qt 6.4 has no call to make a
// screen reader speak).
class LiveAnnouncer final : public QWidget
{
    Q_OBJECT

public:
    explicit LiveAnnouncer(QWidget* parent = nullptr);

    // Said again even when it is the same text as the last one.
    void announce(const QString& text);
    const QString& lastAnnouncement() const { return m_text; }

signals:
    void announced(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace halvex
