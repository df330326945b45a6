/*
 * Builds a page that shows a large dimmed icon above a title, centred inside a glass card at the
 * top of the page.
 */
#include "screens/home/placeholder_page.h"

#include "theme/glass_card.h"
#include "theme/halvex_palette.h"
#include "theme/text_styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

PlaceholderPage::PlaceholderPage(const QString& title, MaterialIcon icon, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* card = new GlassCard(this);
    auto* iconLabel = new QLabel(card);
    // The pixmap is rendered at the widget's device pixel ratio so the 48-pixel icon stays sharp
    // on high-density screens.
    iconLabel->setPixmap(
        IconGlyphs::standard().pixmap(icon, 48, palette::color(palette::white60), devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(title, card);
    text->setTextFormat(Qt::PlainText);
    text->setFont(themeFont(TextStyle::titleLarge));
    text->setAlignment(Qt::AlignCenter);
    card->contentLayout()->addWidget(iconLabel);
    card->contentLayout()->addSpacing(12);
    card->contentLayout()->addWidget(text);
    column->addWidget(card);
    // The stretch below keeps the card at its natural height at the top instead of filling the
    // page.
    column->addStretch();
}

} // namespace halvex
