#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace halvex {

class KeyboardFocus;

// An on/off switch in the theme's look. It shows the value it is given and
// reports a click with the value the user asked for (toggled() is not used:
// the owner decides whether the value changes). It is a checkable button
// whose checked state is the value shown, so Space and assistive technology
// read and work it like a check box.
class ToggleSwitch final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Colors
    {
        QColor onTrack;
        QColor onThumb;
        QColor offTrack;
        QColor offThumb;
    };

    static Colors accentColors();

    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    void setColors(const Colors& colors);
    QSize sizeHint() const override { return {52, 32}; }

signals:
    // The user asked for `value`.
    void switched(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_position = 0;
    Colors m_colors;
    QVariantAnimation m_slide;
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
