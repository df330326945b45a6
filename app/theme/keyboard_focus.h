#pragma once

#include <QObject>

class QWidget;

namespace halvex {

// Tells whether a widget's focus came from the keyboard (Tab, Backtab, a
// shortcut): only then does it draw a focus ring, not when a window hands
// its first widget the focus on showing.
class KeyboardFocus final : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardFocus(QWidget& widget);

    bool isShown() const { return m_fromKeyboard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_fromKeyboard = false;
};

} // namespace halvex
