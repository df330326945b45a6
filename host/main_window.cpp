#include "main_window.h"

#include <QKeySequence>
#include <QShortcut>

namespace halvex {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The desktop's close shortcut (Ctrl+W) goes the way of the close button.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    closeShortcut->setObjectName(QStringLiteral("closeShortcut"));
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

} // namespace halvex
