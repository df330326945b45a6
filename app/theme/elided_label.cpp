/*
 * Wraps a label's text with QTextLayout at a given width and keeps at most m_maxLines lines,
 * folding whatever remains into an elided last line. heightForWidth, sizeHint and paintEvent all
 * work from shownLines, so the space the layout grants matches what is drawn.
 */
#include "theme/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace halvex {

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent)
    , m_maxLines(qMax(1, maxLines))
{
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QStringList ElidedLabel::shownLines(int width) const
{
    const QString all = text();
    // Empty text or no width yields no lines, so the height is only the margins and nothing is
    // painted.
    if (all.isEmpty() || width <= 0) {
        return {};
    }
    const QFontMetrics metrics(font());
    QTextLayout layout(all, font());
    QTextOption wrapping;
    // This mode also breaks inside a word that is wider than the line, so no line overruns the
    // width.
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 2, the first line is kept as laid out. The second takes all the text from
        // its start, with whitespace collapsed by simplified(), and is cut to the width.
        if (lines.size() + 1 == m_maxLines) {
            // The last line allowed takes the rest of the text, cut to fit.
            lines << metrics.elidedText(all.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the spaces left at each wrap point.
        lines << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = static_cast<int>(shownLines(width - margins.left() - margins.right()).size());
    // Height is the line count times lineSpacing, plus the vertical margins; three lines at
    // spacing 20 with no margins give 60.
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QSize plain = QLabel::sizeHint();
    // The width comes from QLabel's plain hint, and the height is whatever that width needs.
    return {plain.width(), heightForWidth(plain.width())};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The label may shrink to no width but always keeps room for one line.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines(area.width());
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // The block of lines is centred vertically in the contents rect, and starts at the top when it
    // is taller than the rect.
    int y = area.top() + qMax(0, (area.height() - height) / 2);
    // Only the label's horizontal alignment is used; each line is centred vertically in its own
    // row.
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         static_cast<int>(horizontal | Qt::AlignVCenter),
                         line);
        y += metrics.lineSpacing();
    }
}

} // namespace halvex
