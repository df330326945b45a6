#pragma once

#include "theme/material_icons.h"

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

namespace halvex {

class KeyboardFocus;

// The home screen's tab bar: the tabs side by side in a pill-shaped glass
// container; the selected one is filled by a gradient pill that slides to a
// newly selected tab. It is one stop of the focus chain: Left, Right, Home
// and End pick a tab. Assistive technology sees a page tab list.
class PillTabBar final : public QWidget
{
    Q_OBJECT

public:
    struct Tab
    {
        QString label;
        MaterialIcon icon;
    };

    static constexpr int barHeight = 64;
    static constexpr int labelPadding = 16;
    static constexpr int slideMs = 200;

    explicit PillTabBar(QList<Tab> tabs, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(m_tabs.size()); }
    const Tab& tab(int index) const { return m_tabs.at(index); }
    int currentIndex() const { return m_current; }
    // Moves the selection; it slides when the bar is visible.
    void setCurrentIndex(int index);
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    // The area of tab `index`, in the bar's coordinates.
    QRectF tabRect(int index) const;
    // As if the user picked tab `index` (assistive technology's press).
    void activate(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user picked tab `index`.
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRectF innerRect() const;
    void tellAssistiveTechnology(int previous);
    int tabAt(const QPointF& point) const;

    QList<Tab> m_tabs;
    int m_current = 0;
    int m_pressed = -1;
    // Where the indicator is drawn, in tab units (0 = first tab).
    qreal m_indicator = 0;
    QVariantAnimation m_slide;
    KeyboardFocus* m_focus = nullptr;
};

} // namespace halvex
