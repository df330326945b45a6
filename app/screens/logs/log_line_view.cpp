/*
 * Sets up a list view over the log model and its delegate, and lays the rows out again only when
 * the number of text columns changes. The copy shortcut or the context menu turns the selected
 * lines into a copyRequested signal.
 */
#include "screens/logs/log_line_view.h"

#include "screens/logs/log_line_delegate.h"
#include "screens/logs/log_line_model.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

namespace halvex {

LogLineView::LogLineView(LogLineModel& model, QWidget* parent)
    : QListView(parent)
    , m_delegate(new LogLineDelegate(this))
{
    setObjectName(QStringLiteral("logLineList"));
    setAccessibleName(QStringLiteral("Log lines"));
    setModel(&model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only a double click opens the field over a line; the model marks rows editable for that.
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    // Rows are laid out a batch at a time, so a long log shows at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    // A resize does not lay the rows out again by itself; resizeEvent does it only when the column
    // count changes.
    setResizeMode(QListView::Fixed);
    setAutoScroll(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // One scroll step moves by one text line.
    verticalScrollBar()->setSingleStep(static_cast<int>(m_delegate->lineHeight()));
}

void LogLineView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Row heights depend on the width only through the number of columns.
    const int columns = m_delegate->textColumns(viewport()->width());
    // m_laidOutColumns starts at -1, so the first resize always lays the rows out.
    if (columns != m_laidOutColumns) {
        m_laidOutColumns = columns;
        scheduleDelayedItemsLayout();
    }
}

QString LogLineView::selectedText() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    // selectedRows is not guaranteed to come in row order, so the rows are sorted to copy lines in
    // log order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) {
        lines.append(row.data().toString());
    }
    return lines.join(u'\n');
}

void LogLineView::keyPressEvent(QKeyEvent* event)
{
    // Without a selection the key goes on to the base class.
    if (event->matches(QKeySequence::Copy) && selectionModel()->hasSelection()) {
        emit copyRequested(selectedText());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LogLineView::contextMenuEvent(QContextMenuEvent* event)
{
    // With nothing selected there is nothing to copy, so no menu opens.
    if (!selectionModel()->hasSelection()) {
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // The shortcut only shows as a hint in the menu; the key itself is handled in keyPressEvent.
    copy->setShortcut(QKeySequence::Copy);
    if (menu.exec(event->globalPos()) == copy) {
        emit copyRequested(selectedText());
    }
}

} // namespace halvex
