#pragma once

#include <QWidget>

class QLabel;

namespace halvex {

class GradientButton;

// Shown when start-up failed: what failed, and the way out ("Retry", and
// "Re-pair Service" first when the service rejected our pairing).
class ErrorPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorPanel(QWidget* parent = nullptr);

    void setError(const QString& error, bool pairingRejected);

signals:
    void repairClicked();
    void retryClicked();

private:
    QLabel* m_error;
    GradientButton* m_repair;
    QWidget* m_repairGap;
    GradientButton* m_retry;
};

} // namespace halvex
