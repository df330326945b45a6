#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

namespace halvex {

// Paints one log line: a bullet and the text in the line's colour, keys with
// their "=" in blue and semibold, wrapped with the continuation indented
// under the text. A line of plain ASCII is laid out on the monospace grid
// (see wrapLogLine), which needs no text layout and keeps a long log cheap;
// any other line (wide characters, emoji, tabs) is laid out by measuring its
// text, so nothing overlaps or is cut. A double click opens the line in a
// read-only field so that part of it can be marked.
class LogLineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The monospace font's size in the design's units, and line height 1.3.
    static constexpr int fontSize = 12;
    static constexpr qreal lineHeightFactor = 1.3;
    // Above and below each line.
    static constexpr int rowPadding = 1;
    // Columns taken by the bullet and its blank.
    static constexpr int bulletColumns = 2;

    explicit LogLineDelegate(QObject* parent = nullptr);
    ~LogLineDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void
    updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Text columns of a row in a view whose rows are `width` wide.
    int textColumns(int width) const;
    qreal lineHeight() const { return m_lineHeight; }
    const QFont& font() const { return m_font; }
    qreal columnWidth() const { return m_columnWidth; }
    // The height of the row that shows `line` in a view whose rows are `width` wide.
    int rowHeight(const QString& line, int width) const;

    // Printable ASCII only: every character takes one column of the grid.
    static bool fitsTheGrid(QStringView line);

private:
    int rowWidth(const QStyleOptionViewItem& option) const;
    // The line laid out by measurement, its lines placed one under another
    // from the top, each at least a grid line tall; gives the height taken.
    qreal measuredLayout(QTextLayout& layout, const QString& line, qreal width) const;
    void paintOnGrid(QPainter& painter, const QString& line, const QColor& colour, const QRectF& rect, int width) const;
    void
    paintMeasured(QPainter& painter, const QString& line, const QColor& colour, const QRectF& rect, int width) const;

    QFont m_font;
    QFont m_keyFont;
    qreal m_columnWidth = 0;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
    qreal m_fontHeight = 0;
};

} // namespace halvex
