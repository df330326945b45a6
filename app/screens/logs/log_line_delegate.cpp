#include "screens/logs/log_line_delegate.h"

#include "screens/logs/log_line_model.h"
#include "screens/logs/log_line_style.h"
#include "screens/logs/log_line_wrap.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPlainTextEdit>

#include <cmath>

namespace halvex {

namespace {

QFont monospaceFont(QFont::Weight weight)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(LogLineDelegate::fontPixelSize);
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
    m_columnWidth = metrics.horizontalAdvance(u'M');
    m_lineHeight = fontPixelSize * lineHeightFactor;
    m_ascent = metrics.ascent();
    m_fontHeight = metrics.height();
}

int LogLineDelegate::textColumns(int width) const
{
    return std::max(1, static_cast<int>(width / m_columnWidth) - bulletColumns);
}

int LogLineDelegate::rowWidth(const QStyleOptionViewItem& option) const
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    const int lines = wrappedLineCount(index.data(Qt::DisplayRole).toString(), textColumns(width));
    return {width, static_cast<int>(std::ceil(lines * m_lineHeight)) + 2 * rowPadding};
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString line = index.data(Qt::DisplayRole).toString();
    const QColor colour = index.data(LogLineModel::ColourRole).value<QColor>();
    const QRectF rect = option.rect;

    painter->save();
    painter->setClipRect(option.rect);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, QColor(255, 255, 255, 26));
    }

    const qreal baselineOffset = rowPadding + (m_lineHeight - m_fontHeight) / 2 + m_ascent;
    painter->setFont(m_font);
    painter->setPen(colour);
    painter->drawText(QPointF(rect.left(), rect.top() + baselineOffset), LogLineStyle::bullet.toString());

    const QList<LogLineStyle::Run> runs = LogLineStyle::runs(line);
    const QList<LogLineSegment> segments = wrapLogLine(line, textColumns(rowWidth(option)));
    const qreal textLeft = rect.left() + bulletColumns * m_columnWidth;
    const QColor keyColour = QColor::fromRgba(LogLineStyle::keyColour);
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const LogLineSegment& segment = segments.at(k);
        const qreal baseline = rect.top() + baselineOffset + k * m_lineHeight;
        const qsizetype segmentEnd = segment.start + segment.length;
        for (const LogLineStyle::Run& run : runs) {
            const qsizetype from = std::max(run.start, segment.start);
            const qsizetype to = std::min(run.start + run.length, segmentEnd);
            if (from >= to) {
                continue;
            }
            painter->setFont(run.key ? m_keyFont : m_font);
            painter->setPen(run.key ? keyColour : colour);
            painter->drawText(QPointF(textLeft + (from - segment.start) * m_columnWidth, baseline),
                              line.mid(from, to - from));
        }
    }
    painter->restore();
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
    editor->setGeometry(option.rect.adjusted(static_cast<int>(bulletColumns * m_columnWidth), 0, 0, 0));
}

} // namespace halvex
