#pragma once

#include <QWidget>

class QPushButton;

namespace halvex {

// "Settings changed - reconnect to apply", above the tab pages while the
// changed settings wait for a reconnection.
class ReconnectBanner final : public QWidget
{
    Q_OBJECT

public:
    explicit ReconnectBanner(QWidget* parent = nullptr);

    // While connecting, the button is there but does nothing.
    void setConnecting(bool connecting);

signals:
    void reconnectClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_reconnect;
};

} // namespace halvex
