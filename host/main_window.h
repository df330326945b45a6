#pragma once

#include <QWidget>

namespace halvex {

// The program's single main window. It only holds the app's view; the app
// sizes, titles, centres and shows it itself.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace halvex
