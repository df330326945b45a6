/*
 * Paints and measures log rows along two paths, chosen per line by fitsTheGrid. A grid line is
 * split by wrapLogLine into segments of whole columns and drawn run by run at column offsets. Any
 * other line goes through a QTextLayout whose formats mark the key runs. sizeHint and paint find
 * the row width the same way, so the measured height and the painted wrap agree; the constructor
 * measures the font once for both.
 */
#include "screens/logs/log_line_delegate.h"

#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_style.h"
#include "screens/logs/log_line_wrap.h"
#include "theme/keyboard_focus.h"
#include "theme/text_styles.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace halvex {

namespace {

QFont monospaceFont(QFont::Weight weight)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointsForUnits(LogLineDelegate::fontSize));
    font.setWeight(weight);
    return font;
}

} // namespace

LogLineDelegate::LogLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_font(monospaceFont(QFont::Normal))
    , m_keyFont(monospaceFont(QFont::DemiBold))
{
    const QFontMetricsF metrics(m_font);
    // One column is the advance of 'M'; in a fixed-pitch face, every printable ASCII character
    // advances the same.
    m_columnWidth = metrics.horizontalAdvance(u'M');
    // The row pitch is the font's pixel height times lineHeightFactor; ascent and height later
    // centre the glyphs within it.
    m_lineHeight = fontPixelHeight(m_font) * lineHeightFactor;
    m_ascent = metrics.ascent();
    m_fontHeight = metrics.height();
}

LogLineDelegate::~LogLineDelegate() = default;

bool LogLineDelegate::fitsTheGrid(QStringView line)
{
    // Only code points 0x20 through 0x7E pass, so a tab, a newline or any non-ASCII character
    // sends the line to the measured path; an empty line passes.
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

int LogLineDelegate::textColumns(int width) const
{
    // Example: a 400-pixel row with 8-pixel columns gives 50 columns, 48 after the bullet. The
    // floor of 1 keeps a very narrow view from giving zero or negative columns.
    return std::max(1, static_cast<int>(width / m_columnWidth) - bulletColumns);
}

int LogLineDelegate::rowWidth(const QStyleOptionViewItem& option) const
{
    // Inside an item view, the viewport width is used, so every row wraps to the visible width
    // rather than to the rect passed in.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

int LogLineDelegate::rowHeight(const QString& line, int width) const
{
    qreal text = 0;
    if (fitsTheGrid(line)) {
        text = wrappedLineCount(line, textColumns(width)) * m_lineHeight;
    } else {
        QTextLayout layout;
        text = measuredLayout(layout, line, width - bulletColumns * m_columnWidth);
    }
    // The text height is rounded up before the padding is added, so a fractional height never
    // clips the last line.
    return static_cast<int>(std::ceil(text)) + 2 * rowPadding;
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    return {width, rowHeight(index.data(Qt::DisplayRole).toString(), width)};
}

qreal LogLineDelegate::measuredLayout(QTextLayout& layout, const QString& line, qreal width) const
{
    layout.setText(line);
    layout.setFont(m_font);
    QTextOption wrapping;
    // Words where they fit, anywhere in a word too long for a line; the
    // layout never breaks inside a character (a surrogate pair, a cluster).
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QList<QTextLayout::FormatRange> keys;
    for (const LogLineStyle::Run& run : LogLineStyle::runs(line)) {
        if (run.key) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(run.start);
            range.length = static_cast<int>(run.length);
            range.format.setFont(m_keyFont);
            range.format.setForeground(QColor::fromRgba(LogLineStyle::keyColour));
            keys << range;
        }
    }
    layout.setFormats(keys);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine visual = layout.createLine(); visual.isValid(); visual = layout.createLine()) {
        // Never narrower than one column, so a zero or negative width still lays out lines.
        visual.setLineWidth(std::max<qreal>(width, m_columnWidth));
        // Tall fallback glyphs (emoji, CJK) make their line taller; the
        // others keep the grid's spacing, centred in it like grid lines.
        const qreal height = std::max(m_lineHeight, visual.height());
        visual.setPosition(QPointF(0, y + (height - visual.height()) / 2));
        y += height;
    }
    layout.endLayout();
    return y;
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString line = index.data(Qt::DisplayRole).toString();
    const QColor colour = index.data(LogLineModel::ColourRole).value<QColor>();
    const QRectF rect = option.rect;
    const int width = rowWidth(option);

    painter->save();
    painter->setClipRect(option.rect);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, QColor(255, 255, 255, 26));
    }

    // Below the top padding, the font's height is centred in the taller grid line, and the ascent
    // then reaches the baseline.
    const qreal baselineOffset = rowPadding + (m_lineHeight - m_fontHeight) / 2 + m_ascent;
    painter->setFont(m_font);
    painter->setPen(colour);
    // The bullet is drawn at the row's left edge ahead of both paths, which start bulletColumns
    // further right.
    painter->drawText(QPointF(rect.left(), rect.top() + baselineOffset), LogLineStyle::bullet.toString());

    if (fitsTheGrid(line)) {
        paintOnGrid(*painter, line, colour, rect, width);
    } else {
        paintMeasured(*painter, line, colour, rect, width);
    }
    // The current line, while the list has the keyboard's focus.
    if ((option.state & QStyle::State_HasFocus) && FocusVisibility::instance().isKeyboardMode()) {
        FocusRing::paint(*painter, QRectF(option.rect.left(), option.rect.top(), width, option.rect.height()), 4);
    }
    painter->restore();
}

void LogLineDelegate::paintOnGrid(
    QPainter& painter, const QString& line, const QColor& colour, const QRectF& rect, int width) const
{
    const qreal baselineOffset = rowPadding + (m_lineHeight - m_fontHeight) / 2 + m_ascent;
    const QList<LogLineStyle::Run> runs = LogLineStyle::runs(line);
    const QList<LogLineSegment> segments = wrapLogLine(line, textColumns(width));
    const qreal textLeft = rect.left() + bulletColumns * m_columnWidth;
    const QColor keyColour = QColor::fromRgba(LogLineStyle::keyColour);
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const LogLineSegment& segment = segments.at(k);
        // Each wrapped segment k sits one grid line lower; every segment starts at the same
        // textLeft, so continuations are indented under the text.
        const qreal baseline = rect.top() + baselineOffset + k * m_lineHeight;
        const qsizetype segmentEnd = segment.start + segment.length;
        for (const LogLineStyle::Run& run : runs) {
            // Each style run is clipped to the segment: a run that spans a wrap is drawn partly on
            // each line, and runs outside the segment are skipped.
            const qsizetype from = std::max(run.start, segment.start);
            const qsizetype to = std::min(run.start + run.length, segmentEnd);
            if (from >= to) {
                continue;
            }
            painter.setFont(run.key ? m_keyFont : m_font);
            painter.setPen(run.key ? keyColour : colour);
            painter.drawText(QPointF(textLeft + (from - segment.start) * m_columnWidth, baseline),
                             line.mid(from, to - from));
        }
    }
}

void LogLineDelegate::paintMeasured(
    QPainter& painter, const QString& line, const QColor& colour, const QRectF& rect, int width) const
{
    QTextLayout layout;
    const qreal textLeft = bulletColumns * m_columnWidth;
    measuredLayout(layout, line, width - textLeft);
    // The pen colours the unformatted text; key ranges carry their own font and colour in the
    // layout's formats.
    painter.setPen(colour);
    // The layout placed its lines from y = 0, so the top padding is added here, matching the grid
    // path and rowHeight.
    layout.draw(&painter, QPointF(rect.left() + textLeft, rect.top() + rowPadding));
}

QWidget* LogLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(QStringLiteral("logLineEditor"));
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(m_font);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->document()->setDocumentMargin(0);
    const QColor colour = index.data(LogLineModel::ColourRole).value<QColor>();
    // The colour is written as #AARRGGBB, so an alpha in the model colour is kept.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(0, 0, 0, 200); color: %1; }")
                              .arg(colour.name(QColor::HexArgb)));
    return editor;
}

void LogLineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* field = qobject_cast<QPlainTextEdit*>(editor)) {
        field->setPlainText(index.data(Qt::DisplayRole).toString());
        field->selectAll();
    }
}

void LogLineDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Read-only: the field is there to mark text, never to change it.
}

void LogLineDelegate::updateEditorGeometry(QWidget* editor,
                                           const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    // Shifted right past the bullet, so the field's text lines up with the painted text.
    editor->setGeometry(option.rect.adjusted(static_cast<int>(bulletColumns * m_columnWidth), 0, 0, 0));
}

} // namespace halvex
