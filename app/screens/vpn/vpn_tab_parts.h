#pragma once

#include "screens/vpn/server_check.h"
#include "theme/material_icons.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;

namespace halvex {

class KeyboardFocus;

class InkRipple;
class ProgressRing;

// The round badge at the top of the status card.
class StatusBadge final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int diameter = 88;

    explicit StatusBadge(QWidget* parent = nullptr);
    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_connected = false;
};

// A small dot with a soft glow of its colour.
class GlowDot final : public QWidget
{
    Q_OBJECT

public:
    explicit GlowDot(QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// "Halvex Server" with the state of the last check.
class ServerIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit ServerIndicator(QWidget* parent = nullptr);
    void setStatus(ServerPingStatus status, std::optional<int> latencyMs);
    QString statusText() const;

    // The status text for a status and latency ("Checking...", "23ms",
    // "Online", "Unreachable"); empty while idle.
    static QString textFor(ServerPingStatus status, std::optional<int> latencyMs);

private:
    ProgressRing* m_ring;
    GlowDot* m_dot;
    QLabel* m_status;
};

// One half of the re-sync row: an icon over "Resync via" and a label; the
// whole tile reacts to a click.
class ResyncTile final : public QAbstractButton
{
    Q_OBJECT

public:
    ResyncTile(MaterialIcon icon, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    MaterialIcon m_icon;
    InkRipple* m_ripple;
    KeyboardFocus* m_focus = nullptr;
};

// The two re-sync tiles side by side in one glass box, a thin line between.
class ResyncTiles final : public QWidget
{
    Q_OBJECT

public:
    explicit ResyncTiles(QWidget* parent = nullptr);
    ResyncTile& qrCode() const { return *m_qrCode; }
    ResyncTile& file() const { return *m_file; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ResyncTile* m_qrCode;
    ResyncTile* m_file;
};

} // namespace halvex
