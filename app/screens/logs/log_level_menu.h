#pragma once

#include "logs/log_filter.h"

#include <QAbstractButton>

namespace halvex {

class KeyboardFocus;

// The level button of the log view: a filter icon, the chosen level and a
// drop-down arrow; it opens a menu of the four levels with the current one
// marked.
class LogLevelMenu final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit LogLevelMenu(LogLevel level, QWidget* parent = nullptr);

    LogLevel level() const { return m_level; }
    void setLevel(LogLevel level);

    QSize sizeHint() const override;

signals:
    void levelChosen(halvex::LogLevel level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openMenu();
    void nameForAssistiveTechnology();

    LogLevel m_level;
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
