/*
 * Builds the log card's two empty states as plain widgets. In each, a column with a stretch above
 * and below centres an icon, a title and a hint. One state shows a gradient badge when there are
 * no lines; the other shows a faded search icon when the filter leaves none.
 */
#include "screens/logs/log_empty_states.h"

#include "theme/halvex_palette.h"
#include "theme/icon_label.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace halvex {

namespace {

// A 64-unit circle in the accent gradient with a white terminal icon.
class TerminalBadge final : public QWidget
{
public:
    explicit TerminalBadge(QWidget* parent)
        : QWidget(parent)
    {
        // A fixed size keeps the layout from stretching the circle into an oval; the painted icon
        // box assumes 64.
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::accentGradient(bounds));
        painter.drawEllipse(bounds);
        // The 32-unit icon box starts 16 in on each side, which centres it in the badge: 16 + 32 +
        // 16 = 64.
        IconGlyphs::standard().paint(
            painter, QRectF(16, 16, 32, 32), MaterialIcon::terminal, palette::color(palette::white));
    }
};

// Every label is plain text, centred and word-wrapped; the colour goes into the WindowText role,
// which QLabel draws its text with.
QLabel* text(const QString& content, TextStyle style, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(colours);
    return label;
}

QVBoxLayout* centredColumn(QWidget* box)
{
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This leading stretch pairs with the one each caller adds last, so the content sits
    // vertically centred inside the 24-unit margins.
    column->addStretch();
    return column;
}

} // namespace

QWidget* createNoLogsState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("logNoLogs"));
    QVBoxLayout* column = centredColumn(box);
    column->addWidget(new TerminalBadge(box), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel* title = text(QStringLiteral("No Logs Available"), TextStyle::titleLarge, palette::white, box);
    column->addWidget(title);
    column->addSpacing(8);
    // The newline fixes where the hint breaks; word wrap still applies when the card is narrower.
    column->addWidget(text(QStringLiteral("Tap \"Refresh\" to load the latest logs\nfrom your VPN service"),
                           TextStyle::bodyMedium,
                           palette::white60,
                           box));
    column->addStretch();
    return box;
}

QWidget* createNoMatchState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("logNoMatch"));
    QVBoxLayout* column = centredColumn(box);
    // White at 60 %, then at half.
    column->addWidget(
        new IconLabel(MaterialIcon::searchOff, 48, QColor::fromRgba(0x4DFFFFFF), box), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(text(QStringLiteral("No matching logs found"), TextStyle::titleMedium, palette::white60, box));
    column->addSpacing(8);
    // White at 60 %, then at 70 %.
    column->addWidget(text(QStringLiteral("Try a different search query"), TextStyle::bodySmall, 0x6BFFFFFF, box));
    column->addStretch();
    return box;
}

} // namespace halvex
