#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace halvex {

// Paints one log line: a bullet and the text in the line's colour, keys with
// their "=" in blue and semibold, wrapped on the monospace grid (see
// wrapLogLine) with the continuation indented under the text. A double click
// opens the line in a read-only field so that part of it can be marked.
class LogLineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int fontPixelSize = 12;
    static constexpr qreal lineHeightFactor = 1.3;
    // Above and below each line.
    static constexpr int rowPadding = 1;
    // Columns taken by the bullet and its blank.
    static constexpr int bulletColumns = 2;

    explicit LogLineDelegate(QObject* parent = nullptr);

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
    qreal columnWidth() const { return m_columnWidth; }

private:
    int rowWidth(const QStyleOptionViewItem& option) const;

    QFont m_font;
    QFont m_keyFont;
    qreal m_columnWidth = 0;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
    qreal m_fontHeight = 0;
};

} // namespace halvex
