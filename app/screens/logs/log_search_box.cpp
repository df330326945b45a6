/*
 * Draws the rounded search control and wires up its line edit. The clear icon shows while there is
 * text. Escape empties a non-empty field. The box repaints its own focus ring when the field gains
 * or loses the focus or when the keyboard focus mode changes. paintLogControlBox gives other
 * controls the same filled, bordered shape.
 */
#include "screens/logs/log_search_box.h"

#include "theme/halvex_palette.h"
#include "theme/icon_button.h"
#include "theme/icon_label.h"
#include "theme/keyboard_focus.h"
#include "theme/material_icons.h"
#include "theme/text_styles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace halvex {

namespace {

constexpr QRgb boxFill = 0x4D000000;
// White at 60 %, then at 20 %.
constexpr QRgb boxBorder = 0x1FFFFFFF;
// White at 60 %, then at half.
constexpr QRgb hintColour = 0x4DFFFFFF;

} // namespace

void paintLogControlBox(QWidget& widget)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The rectangle is inset by half a pixel so the one-pixel border falls on whole pixels instead
    // of being cut at the widget's edge.
    outline.addRoundedRect(
        QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), LogSearchBox::cornerRadius, LogSearchBox::cornerRadius);
    painter.fillPath(outline, QColor::fromRgba(boxFill));
    painter.setPen(QPen(QColor::fromRgba(boxBorder), 1));
    painter.drawPath(outline);
}

LogSearchBox::LogSearchBox(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_clear(new IconButton(MaterialIcon::clear, this))
{
    setObjectName(QStringLiteral("logSearchBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(8);

    row->addWidget(new IconLabel(MaterialIcon::search, 20, palette::color(palette::white60), this));

    m_field->setObjectName(QStringLiteral("logSearchField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Search logs..."));
    m_field->setFont(themeFontOfSize(14));
    m_field->setAccessibleName(QStringLiteral("Search logs"));
    // The filter lets this box see the field's Escape presses and focus changes.
    m_field->installEventFilter(this);
    // The field is see-through: the box around it paints the look.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"));
    QPalette colours = m_field->palette();
    colours.setColor(QPalette::PlaceholderText, QColor::fromRgba(hintColour));
    m_field->setPalette(colours);
    // No platform focus rectangle on the field; paintEvent draws the box's own ring.
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setMinimumHeight(40);
    row->addWidget(m_field, 1);

    m_clear->setObjectName(QStringLiteral("logSearchClear"));
    m_clear->setIconColor(palette::color(palette::white60));
    m_clear->setIconPixelSize(20);
    m_clear->setToolTip(QStringLiteral("Clear"));
    // Hidden at first because the field starts empty.
    m_clear->setVisible(false);
    row->addWidget(m_clear);

    // textChanged also fires for changes made in code, such as clear(), so the icon hides when the
    // field is emptied that way.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
    // The clear icon goes with the text: the focus goes to the field first.
    connect(m_clear, &IconButton::clicked, this, [this] {
        m_field->setFocus(Qt::OtherFocusReason);
        clear();
    });
    // The ring is drawn only while the field has the focus, so only then does a mode change need a
    // repaint.
    connect(&FocusVisibility::instance(), &FocusVisibility::modeChanged, this, [this] {
        if (m_field->hasFocus()) {
            update();
        }
    });
}

void LogSearchBox::focusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old search marked, typing replaces it.
    m_field->selectAll();
}

bool LogSearchBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        // Escape empties the search; with nothing to empty it is left to
        // whoever else wants it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !m_field->text().isEmpty()) {
            clear();
            // Returning true keeps the Escape press from the field and from any widget further up.
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The ring follows the field's focus, so the box must repaint when it changes.
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString LogSearchBox::text() const
{
    return m_field->text();
}

void LogSearchBox::clear()
{
    m_field->clear();
}

void LogSearchBox::paintEvent(QPaintEvent*)
{
    paintLogControlBox(*this);
    // The field is the box's content: its focus is the box's ring.
    if (m_field->hasFocus() && FocusVisibility::instance().isKeyboardMode()) {
        QPainter painter(this);
        FocusRing::paint(painter, QRectF(rect()), cornerRadius);
    }
}

} // namespace halvex
