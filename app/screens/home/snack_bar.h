#pragma once

#include <QWidget>

class QLabel;

namespace halvex {

class SnackBarQueue;

// The bar at the bottom of the window that shows the queue's current message.
class SnackBar final : public QWidget
{
    Q_OBJECT

public:
    SnackBar(SnackBarQueue& queue, QWidget* parent);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void placeAtBottom();

    SnackBarQueue& m_queue;
    QLabel* m_label;
};

} // namespace halvex
