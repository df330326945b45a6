#pragma once

#include <QListView>

namespace halvex {

class LogLineDelegate;
class LogLineModel;

// The scrolling list of log lines. It opens at the top and stays where the
// user put it when lines arrive; selected lines copy with the platform's
// copy shortcut or the context menu.
class LogLineView final : public QListView
{
    Q_OBJECT

public:
    explicit LogLineView(LogLineModel& model, QWidget* parent = nullptr);

    // The selected lines in their order, one per line.
    QString selectedText() const;

signals:
    void copyRequested(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LogLineDelegate* m_delegate;
    int m_laidOutColumns = -1;
};

} // namespace halvex
