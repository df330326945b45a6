#pragma once

#include <QWidget>

namespace halvex {

// A fixed gap in a column that is there only while the widget it belongs to
// is: a hidden widget leaves no room behind. Unlike a box around the widget
// and its gap, it does not clip what the widget paints beyond its bounds
// (a button's glow, a card's shadow).
class LayoutGap final : public QWidget
{
    Q_OBJECT

public:
    LayoutGap(int height, QWidget& belongsTo, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace halvex
