/*
 * Builds the centred placeholder pages of the Devices tab. Each is a page widget whose layout
 * holds one GlassCard between two stretches, filled with an icon, a title and optional text. The
 * error variant also returns its message label and its Retry button, so the caller can set the
 * text and connect the button.
 */
#include "screens/devices/devices_cards.h"

#include "theme/glass_card.h"
#include "theme/gradient_button.h"
#include "theme/halvex_palette.h"
#include "theme/icon_label.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

namespace {

QLabel* styledText(const QString& text, TextStyle style, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text format, so any markup in an error message shows exactly as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette colours = label->palette();
    // The colour is set through the palette's WindowText, with alpha kept by fromRgba.
    colours.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(colours);
    return label;
}

// A page with one card centred in it.
GlassCard* centredCard(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 16);
    // Equal stretches above and below keep the card vertically centred.
    outer->addStretch();
    auto* card = new GlassCard(page);
    outer->addWidget(card);
    outer->addStretch();
    return card;
}

QWidget* messageCard(const QString& name, const QString& title, const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    GlassCard* card = centredCard(page);
    // Content goes into the card's own layout, not the page's.
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(
        new IconLabel(MaterialIcon::devices, 48, palette::color(palette::white60), card), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(styledText(title, TextStyle::titleLarge, palette::white, card));
    // An empty text leaves out both the spacing and the label.
    if (!text.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(styledText(text, TextStyle::bodyMedium, palette::white60, card));
    }
    return page;
}

} // namespace

QWidget* createConnectToVpnCard(QWidget* parent)
{
    return messageCard(QStringLiteral("devicesConnectCard"),
                       QStringLiteral("Connect to VPN"),
                       QStringLiteral("Connect to your VPN to view tessarine devices"),
                       parent);
}

QWidget* createNoDevicesCard(QWidget* parent)
{
    // With no body text, this card holds only the icon and the title.
    return messageCard(QStringLiteral("devicesEmptyCard"), QStringLiteral("No tessarine devices found"), {}, parent);
}

DevicesErrorCard createDevicesErrorCard(QWidget* parent)
{
    DevicesErrorCard result;
    result.page = new QWidget(parent);
    result.page->setObjectName(QStringLiteral("devicesErrorCard"));
    GlassCard* card = centredCard(result.page);
    QVBoxLayout* column = card->contentLayout();
    column->addWidget(
        new IconLabel(MaterialIcon::errorOutline, 48, palette::color(palette::accentPink), card), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(styledText(QStringLiteral("Error loading devices"), TextStyle::titleLarge, palette::white, card));
    column->addSpacing(8);
    // The label starts empty and the caller sets the error text; mouse selection lets the user
    // copy it.
    result.message = styledText(QString(), TextStyle::bodyMedium, palette::white60, card);
    result.message->setObjectName(QStringLiteral("devicesErrorText"));
    result.message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(result.message);
    column->addSpacing(24);
    auto* retry = new GradientButton(QStringLiteral("Retry"), card);
    retry->setObjectName(QStringLiteral("devicesRetry"));
    retry->setIcon(MaterialIcon::refresh);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    // The button is handed back unconnected, and retrying is wired up by the caller.
    result.retry = retry;
    return result;
}

} // namespace halvex
