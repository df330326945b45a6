/*
 * Draws the log view's level button and opens its drop-down. The button paints its own face from
 * the constants below, so sizeHint and paintEvent must agree on the padding, glyph and gap widths.
 * A click, Return, Enter or the down arrow pops up a menu that is built afresh each time. Choosing
 * an entry updates the button and then emits levelChosen, and the accessible name follows the
 * level.
 */
#include "screens/logs/log_level_menu.h"

#include "screens/logs/log_search_box.h"
#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace halvex {

namespace {

constexpr int glyphSize = 20;
constexpr int padding = 12;
constexpr int gap = 6;

constexpr LogLevel allLevels[] = {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error};

QFont labelFont()
{
    return themeFont(TextStyle::labelLarge);
}

} // namespace

LogLevelMenu::LogLevelMenu(LogLevel level, QWidget* parent)
    : QAbstractButton(parent)
    , m_level(level)
{
    setObjectName(QStringLiteral("logLevelMenu"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Log level"));
    // paintEvent asks this helper whether to draw the focus ring.
    m_focus = new KeyboardFocus(*this);
    nameForAssistiveTechnology();
    connect(this, &QAbstractButton::clicked, this, &LogLevelMenu::openMenu);
}

void LogLevelMenu::nameForAssistiveTechnology()
{
    // The button shows the chosen level; its name says what it chooses too.
    setAccessibleName(u"Log level: " + LogFilter::label(m_level));
}

void LogLevelMenu::keyPressEvent(QKeyEvent* event)
{
    // Enter and the down arrow open the menu, as they do a drop-down list.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down)) {
        openMenu();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LogLevelMenu::setLevel(LogLevel level)
{
    // An unchanged level returns early; otherwise the accessible name, the size hint and the face
    // are all refreshed.
    if (level == m_level) {
        return;
    }
    m_level = level;
    nameForAssistiveTechnology();
    updateGeometry();
    update();
}

QSize LogLevelMenu::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // Wide enough for the longest label, so the button keeps its size.
    const int label = metrics.horizontalAdvance(QStringLiteral("Debug"));
    // From left to right: padding, filter glyph, gap, label, gap, arrow glyph, padding, which is
    // 12+20+6+label+6+20+12, i.e. the label's width plus 76, at a fixed height of 48.
    return {padding + glyphSize + gap + label + gap + glyphSize + padding, 48};
}

void LogLevelMenu::paintEvent(QPaintEvent*)
{
    paintLogControlBox(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor white = palette::color(palette::white);
    const qreal middle = height() / 2.0;
    const IconGlyphs& glyphs = IconGlyphs::standard();
    glyphs.paint(
        painter, QRectF(padding, middle - glyphSize / 2.0, glyphSize, glyphSize), MaterialIcon::filterList, white);
    painter.setFont(labelFont());
    painter.setPen(white);
    // The label gets what is left between the two glyphs and their gaps: the width minus 76.
    const QRectF labelBox(padding + glyphSize + gap, 0, width() - 2 * padding - 2 * glyphSize - 2 * gap, height());
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, LogFilter::label(m_level));
    glyphs.paint(painter,
                 QRectF(width() - padding - glyphSize, middle - glyphSize / 2.0, glyphSize, glyphSize),
                 MaterialIcon::arrowDropDown,
                 white);
    if (m_focus->isShown()) {
        FocusRing::paint(painter, QRectF(rect()), LogSearchBox::cornerRadius);
    }
}

void LogLevelMenu::openMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("logLevelMenuList"));
    // Deleted when closed, so the menu built on each open does not pile up as a child of the
    // button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: black; border: 1px solid rgba(255, 255, 255, 31);"
                                       " border-radius: 12px; padding: 8px; }"
                                       "QMenu::item { color: white; min-height: 48px; padding: 0 16px; }"
                                       "QMenu::item:selected { background: rgba(255, 255, 255, 20); }"));
    menu->setAccessibleName(QStringLiteral("Log level"));
    // The group makes the checkable items exclusive, so only one level shows as checked.
    auto* group = new QActionGroup(menu);
    QAction* current = nullptr;
    for (LogLevel level : allLevels) {
        QAction* item = menu->addAction(LogFilter::label(level));
        item->setObjectName(u"logLevel" + LogFilter::label(level));
        item->setCheckable(true);
        item->setChecked(level == m_level);
        group->addAction(item);
        if (level == m_level) {
            current = item;
        }
        // setLevel runs before the signal, so a listener that reads level() sees the new one.
        connect(item, &QAction::triggered, this, [this, level] {
            setLevel(level);
            emit levelChosen(level);
        });
    }
    // The arrows start from the current level.
    menu->popup(mapToGlobal(QPoint(0, height())));
    menu->setActiveAction(current);
}

} // namespace halvex
