#include "main_window.h"

namespace halvex {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mainWindow"));
}

} // namespace halvex
