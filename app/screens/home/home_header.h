#pragma once

#include <QWidget>

namespace halvex {

class IconButton;
class PillTabBar;

// The header over every state of the home screen: "Halvex Cloud" with the
// "Clear Config" action in an 80-unit row, and the pill tab bar under it.
class HomeHeader final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int titleRowHeight = 80;
    static constexpr int tabBarMargin = 16;

    explicit HomeHeader(QWidget* parent = nullptr);

    PillTabBar& tabBar() const { return *m_tabBar; }
    void setClearConfigShown(bool shown);

signals:
    void clearConfigClicked();

private:
    IconButton* m_clearConfig;
    PillTabBar* m_tabBar;
};

} // namespace halvex
