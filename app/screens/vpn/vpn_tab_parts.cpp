/*
 * Paints the VPN tab's custom pieces: the connection badge, a server indicator made of a progress
 * ring, a glowing dot and a status text, and two re-sync tiles inside one shared glass box. Each
 * widget keeps only the state it draws, and its setters repaint or relabel child widgets. One
 * helper maps a check status to a colour, so the dot and the status text always agree. The tiles
 * are buttons that paint their own icon, caption and label, with a ripple on left press and a
 * focus ring for keyboard focus.
 */
#include "screens/vpn/vpn_tab_parts.h"

#include "theme/halvex_palette.h"
#include "theme/icon_label.h"
#include "theme/ink_ripple.h"
#include "theme/keyboard_focus.h"
#include "theme/progress_ring.h"
#include "theme/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace halvex {

namespace {

// Shared by the tile outline, its focus ring and the surrounding box, so their corners line up.
constexpr qreal tileRadius = 16;

// Green for success, red for failed, dim white for pinging and idle; the return after the switch
// also covers values outside the enum.
QColor statusColor(ServerPingStatus status)
{
    switch (status) {
    case ServerPingStatus::success:
        return palette::color(palette::green);
    case ServerPingStatus::failed:
        return palette::color(palette::red);
    case ServerPingStatus::pinging:
    case ServerPingStatus::idle:
        break;
    }
    return palette::color(palette::white60);
}

} // namespace

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
}

void StatusBadge::setConnected(bool connected)
{
    // Repaints only when the flag actually changes.
    if (m_connected != connected) {
        m_connected = connected;
        update();
    }
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one unit so the one-unit hairline pen, centred on the circle's edge, stays inside
    // the widget.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    if (m_connected) {
        painter.setBrush(palette::accentGradient(circle));
    } else {
        painter.setBrush(palette::color(palette::glassFill));
        painter.setPen(QPen(palette::color(palette::hairline), 1));
    }
    painter.drawEllipse(circle);
    // Connected: the icon bright on the gradient; otherwise dimmed on glass.
    const QColor iconColor = palette::color(m_connected ? palette::white : palette::white60);
    // Example: 88 × 0.45 = 39.6 units, a square centred on the circle.
    const qreal icon = diameter * 0.45;
    IconGlyphs::standard().paint(painter,
                                 QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
                                 MaterialIcon::vpnLock,
                                 iconColor);
}

GlowDot::GlowDot(QWidget* parent)
    : QWidget(parent)
{
    // 8 units of dot inside room for its glow.
    setFixedSize(20, 20);
}

void GlowDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void GlowDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    // The glow fills the whole 20-unit widget (radius 10), fading from half alpha at the centre to
    // transparent; the solid core drawn afterwards has radius 4.
    QRadialGradient glow(center, width() / 2.0);
    QColor inner = m_color;
    // Only the copy is made translucent; m_color keeps full alpha for the core.
    inner.setAlphaF(0.5F);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(center, width() / 2.0, height() / 2.0);
    painter.setBrush(m_color);
    painter.drawEllipse(center, 4, 4);
}

ServerIndicator::ServerIndicator(QWidget* parent)
    : QWidget(parent)
    , m_ring(new ProgressRing(12, 2, this))
    , m_dot(new GlowDot(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("serverIndicator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Stretches at both ends centre the icon, label and status within the row.
    row->addStretch();
    row->addWidget(new IconLabel(MaterialIcon::dns, 18, palette::color(palette::white70), this));
    auto* label = new QLabel(QStringLiteral("Halvex Server"), this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("serverLabel"));
    label->setFont(themeFont(TextStyle::bodyMedium));
    QPalette dim = label->palette();
    dim.setColor(QPalette::WindowText, palette::color(palette::white70));
    label->setPalette(dim);
    row->addWidget(label);
    m_ring->setObjectName(QStringLiteral("serverCheckRing"));
    m_ring->setColor(palette::color(palette::white60));
    m_dot->setObjectName(QStringLiteral("serverStatusDot"));
    m_status->setObjectName(QStringLiteral("serverStatusText"));
    m_status->setTextFormat(Qt::PlainText);
    QFont font = themeFont(TextStyle::bodySmall);
    font.setWeight(QFont::DemiBold);
    m_status->setFont(font);
    row->addWidget(m_ring);
    row->addWidget(m_dot);
    row->addWidget(m_status);
    row->addStretch();
    // Starts idle: ring and dot hidden, status text empty and hidden.
    setStatus(ServerPingStatus::idle, std::nullopt);
}

QString ServerIndicator::textFor(ServerPingStatus status, std::optional<int> latencyMs)
{
    switch (status) {
    case ServerPingStatus::idle:
        return {};
    case ServerPingStatus::pinging:
        return QStringLiteral("Checking...");
    case ServerPingStatus::success:
        // A success without a latency falls back to "Online".
        return latencyMs ? latencyText(*latencyMs) : QStringLiteral("Online");
    case ServerPingStatus::failed:
        return QStringLiteral("Unreachable");
    }
    return {};
}

void ServerIndicator::setStatus(ServerPingStatus status, std::optional<int> latencyMs)
{
    // The ring shows only while pinging and the dot only after a result; idle shows neither.
    // Example: failed hides the ring and shows a red dot and "Unreachable" in red.
    m_ring->setVisible(status == ServerPingStatus::pinging);
    const bool dot = status == ServerPingStatus::success || status == ServerPingStatus::failed;
    m_dot->setVisible(dot);
    // The colour is set even while the dot is hidden, so it is already right the next time it is
    // shown.
    m_dot->setColor(statusColor(status));
    const QString text = textFor(status, latencyMs);
    m_status->setText(text);
    // Hidden when empty, so in the idle state the text takes no room in the row.
    m_status->setVisible(!text.isEmpty());
    QPalette colored = m_status->palette();
    colored.setColor(QPalette::WindowText, statusColor(status));
    m_status->setPalette(colored);
}

QString ServerIndicator::statusText() const
{
    return m_status->text();
}

ResyncTile::ResyncTile(MaterialIcon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ripple(new InkRipple(*this))
{
    setText(label);
    // The caption painted over the label belongs to its name.
    setAccessibleName(QStringLiteral("Resync via ") + label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_focus = new KeyboardFocus(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ResyncTile::sizeHint() const
{
    // The width still grows through the Expanding horizontal policy; the height stays at 96
    // because the vertical policy is Fixed.
    return {120, 96};
}

void ResyncTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The ripple starts only for a left press and at its position; the base call keeps the
        // button's own press and click handling.
        m_ripple->start(event->position());
    }
    QAbstractButton::mousePressEvent(event);
}

void ResyncTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
    // Painted first, so the icon and text lie over the ripple.
    m_ripple->paint(painter, outline);
    if (m_focus->isShown()) {
        // Inset by 2 with its radius reduced by 2, so the ring stays concentric with the tile's
        // corners.
        FocusRing::paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), tileRadius - 2);
    }

    const QFont caption = themeFont(TextStyle::bodySmall);
    const QFont label = themeFont(TextStyle::titleMedium);
    const int captionHeight = QFontMetrics(caption).height();
    const int labelHeight = QFontMetrics(label).height();
    constexpr int iconSize = 26;
    // Height of the icon, an 8-unit gap, the caption and the label; y centres this column
    // vertically. Example: a 96-unit tile with caption 16 and label 22 gives a column of 72 and y
    // = 12.
    const int column = iconSize + 8 + captionHeight + labelHeight;
    qreal y = (height() - column) / 2.0;
    IconGlyphs::standard().paint(painter,
                                 QRectF((width() - iconSize) / 2.0, y, iconSize, iconSize),
                                 m_icon,
                                 palette::color(palette::accentPink));
    y += iconSize + 8;
    painter.setFont(caption);
    painter.setPen(themeColor(TextStyle::bodySmall));
    // The caption is painted and is not part of text(), which is why the accessible name adds it.
    painter.drawText(QRectF(0, y, width(), captionHeight), Qt::AlignCenter, QStringLiteral("Resync via"));
    y += captionHeight;
    painter.setFont(label);
    painter.setPen(palette::color(palette::white));
    painter.drawText(QRectF(0, y, width(), labelHeight), Qt::AlignCenter, text());
}

ResyncTiles::ResyncTiles(QWidget* parent)
    : QWidget(parent)
    , m_qrCode(new ResyncTile(MaterialIcon::qrCode, QStringLiteral("QR Code"), this))
    , m_file(new ResyncTile(MaterialIcon::fileUpload, QStringLiteral("File"), this))
{
    m_qrCode->setObjectName(QStringLiteral("resyncQrTile"));
    m_file->setObjectName(QStringLiteral("resyncFileTile"));
    auto* row = new QHBoxLayout(this);
    // The one-unit margins and spacing keep the tiles clear of the box's hairline border and of
    // the line between them.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    row->addWidget(m_qrCode, 1);
    row->addWidget(m_file, 1);
}

void ResyncTiles::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-unit inset puts the one-unit pen on pixel centres, so the border stays inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette::color(palette::hairline), 1));
    painter.setBrush(palette::color(palette::glassFill));
    painter.drawRoundedRect(box, tileRadius, tileRadius);
    // The thin line between the tiles, short of the edges.
    const qreal x = m_file->geometry().left() - 0.5;
    painter.drawLine(QPointF(x, box.top() + 16), QPointF(x, box.bottom() - 16));
}

} // namespace halvex
