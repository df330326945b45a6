#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace halvex {

// Holds the page of the selected tab, and only that one: a page is built
// when its tab comes into view and deleted once the tab has left it. While
// the selection slides from one tab to another, the page being left and the
// page being entered both exist (a jump over several tabs builds no page in
// between).
class TabPageHost final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int slideMs = 200;

    using PageFactory = std::function<QWidget*(int index, QWidget* parent)>;

    explicit TabPageHost(PageFactory factory, QWidget* parent = nullptr);

    // Shows tab `index`, sliding from the current page when visible.
    void showTab(int index);
    // Deletes every page (the tabs are not on screen).
    void clear();

    int currentIndex() const { return m_currentIndex; }
    QWidget* currentPage() const { return m_current; }
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place(qreal progress);
    void endSlide();
    static void discard(QPointer<QWidget>& page);

    PageFactory m_factory;
    int m_currentIndex = -1;
    int m_leavingIndex = -1;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    QVariantAnimation m_slide;
};

} // namespace halvex
