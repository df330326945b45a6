/*
 * Builds the dark theme and installs it on the application. darkTheme() assembles a palette with
 * the same colours in every colour group, the body text style's font and a style sheet for
 * tooltips, scroll bars, text edits and menus. applyToApplication() then sets the Fusion style,
 * palette, font, style sheet and tooltip palette in that order, and applyTo() also makes a root
 * widget fill its background. Nothing is applied until one of those two is called.
 */
#include "theme/halvex_theme.h"

#include "theme/halvex_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace halvex {

namespace {

// Formats a colour for the style sheet with every channel, alpha included, as an integer from 0 to
// 255: white gives rgba(255, 255, 255, 255).
QString rgba(QRgb argb)
{
    const QColor c = palette::color(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette darkPalette()
{
    using namespace palette;
    QPalette p;
    const QColor black = color(background);
    const QColor text = color(white);
    // Each colour group gets the same colours, so an inactive window looks like an active one; the
    // disabled-text overrides come after this loop, which would otherwise overwrite them.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, black);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, black);
        p.setColor(group, QPalette::AlternateBase, color(glassFill));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, black);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, text);
        p.setColor(group, QPalette::Highlight, color(accentPink));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Link, color(accentPink));
        p.setColor(group, QPalette::LinkVisited, color(accentViolet));
        p.setColor(group, QPalette::ToolTipBase, color(tooltipFill));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, color(white60));
        p.setColor(group, QPalette::Light, color(hairline));
        p.setColor(group, QPalette::Mid, color(hairline));
        p.setColor(group, QPalette::Dark, black);
        p.setColor(group, QPalette::Shadow, black);
    }
    // Disabled text stays readable on black.
    p.setColor(QPalette::Disabled, QPalette::WindowText, color(white60));
    p.setColor(QPalette::Disabled, QPalette::Text, color(white60));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, color(white60));
    return p;
}

QString darkStyleSheet()
{
    using namespace palette;
    const QString family = themeFontFamily();
    // QString::arg fills the lowest-numbered placeholders still open, replacing every occurrence
    // of each: the first call fills %1 to %6, the point size then takes %7, and the last call
    // fills %8 to %11. %7 must stay the lowest number left after the first call, whatever order
    // the placeholders appear in the text.
    return QStringLiteral("QToolTip {"
                          " background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                          " padding: 8px 12px; font-family: \"%4\"; font-size: %7pt; font-weight: 500; }"
                          "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                          "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
                          "QScrollBar::handle:horizontal { background: %5; border-radius: 4px; min-width: 24px; }"
                          "QPlainTextEdit, QTextEdit { background: transparent; border: none;"
                          " selection-background-color: %6; selection-color: %2; }"
                          "QTextEdit { border: 2px solid transparent; border-radius: 8px; }"
                          "QTextEdit:focus { border-color: %11; }"
                          "QMenu { background: %8; color: %2; border: 1px solid %5; padding: 4px; }"
                          "QMenu::item { padding: 6px 16px; border-radius: 6px; }"
                          "QMenu::item:selected { background: %9; }"
                          "QMenu::item:disabled { color: %10; }"
                          "QMenu::separator { height: 1px; background: %5; margin: 4px 8px; }")
        .arg(rgba(tooltipFill), rgba(white), rgba(tooltipBorder), family, rgba(hairline), rgba(accentPink))
        .arg(pointsForUnits(12))
        .arg(rgba(background), rgba(white12), rgba(white60), rgba(white90));
}

} // namespace

HalvexTheme HalvexTheme::darkTheme()
{
    HalvexTheme theme;
    theme.m_palette = darkPalette();
    theme.m_font = themeFont(TextStyle::bodyMedium);
    theme.m_styleSheet = darkStyleSheet();
    return theme;
}

void HalvexTheme::applyTo(QWidget& root) const
{
    // The application gets the theme; the root only needs to paint its own background, which with
    // auto-fill takes the palette's black Window colour.
    applyToApplication();
    root.setAutoFillBackground(true);
}

void HalvexTheme::applyToApplication() const
{
    // Menus, drop-down lists, tooltips and dialogs are windows of their own
    // that read the application's look, not the main window's: the theme is
    // the application's, so none of them shows the desktop's light colours.
    // Fusion draws every control from the palette, whatever the desktop's
    // own style would do with it.
    if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0) {
        // Replaced only when another style is active, so a repeated call does not create a new
        // style object.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QApplication::setPalette(m_palette);
    QApplication::setFont(m_font);
    // Setting a style sheet makes Qt re-polish every widget, so an unchanged sheet is not set
    // again.
    if (qApp->styleSheet() != m_styleSheet) {
        qApp->setStyleSheet(m_styleSheet);
    }
    // Tooltips keep a palette of their own, set apart from the application's.
    QToolTip::setPalette(m_palette);
}

} // namespace halvex
