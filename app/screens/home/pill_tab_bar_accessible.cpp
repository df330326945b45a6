/*
 * Gives assistive technology a page tab list for the pill tab bar, through a factory that Qt
 * consults for each widget. The list interface creates one lightweight child interface per tab on
 * first request, registers it with QAccessible and keeps its id in a vector, deleting all of them
 * when the list interface is destroyed. Each child reads everything live from the bar through a
 * QPointer, so it becomes invalid when the bar is gone or its index no longer exists.
 */
#include "screens/home/pill_tab_bar_accessible.h"

#include "screens/home/pill_tab_bar.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace halvex {

namespace {

class PillTabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PillTabAccessible(PillTabBar* bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    // The QPointer turns null when the bar is destroyed, so a child that outlives its bar reports
    // itself invalid instead of touching a deleted widget.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    // A tab has no QObject of its own; its window and geometry come from the bar.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() != nullptr ? parent()->window() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return m_bar->tab(m_index).label;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect local = m_bar->tabRect(m_index).toAlignedRect();
        // tabRect is in the bar's coordinates, and assistive technology expects screen
        // coordinates, so only the top-left corner is mapped and the size kept.
        return {m_bar->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_bar->currentIndex() == m_index;
        state.selectable = true;
        state.selected = current;
        state.focusable = true;
        // Only the selected tab can report focus, and only while the bar itself holds keyboard
        // focus, matching the Focus events the bar sends.
        state.focused = current && m_bar->hasFocus();
        state.invisible = !m_bar->isVisible();
        state.disabled = !m_bar->isEnabled();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        // Pressing goes through activate, which only emits tabClicked; the selection changes when
        // the bar's owner answers it.
        if (actionName == pressAction() && isValid() && m_bar->isEnabled()) {
            m_bar->activate(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PillTabBar> m_bar;
    int m_index;
};

class PillTabBarAccessible final : public QAccessibleWidget
{
public:
    explicit PillTabBarAccessible(PillTabBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }

    ~PillTabBarAccessible() override
    {
        for (const QAccessible::Id id : m_tabs) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return bar()->count(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= bar()->count()) {
            return nullptr;
        }
        // The cache grows on demand; a zero id marks a tab whose interface has not been registered
        // yet.
        if (static_cast<std::size_t>(index) >= m_tabs.size()) {
            m_tabs.resize(static_cast<std::size_t>(index) + 1, 0);
        }
        QAccessible::Id& id = m_tabs[static_cast<std::size_t>(index)];
        if (id == 0) {
            id = QAccessible::registerAccessibleInterface(new PillTabAccessible(bar(), index));
        }
        // Interfaces stay registered until the destructor deletes their ids, so repeated calls for
        // one index return the same interface.
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparison goes through child(i), so looking up an index registers any tab interface up
        // to the match that did not exist yet.
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Qt passes x and y in screen coordinates, the reverse of the mapping done in a tab's
        // rect.
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (bar()->tabRect(i).contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) {
            // A bar without an accessible name of its own is announced as "Tabs".
            return QStringLiteral("Tabs");
        }
        return own;
    }

private:
    PillTabBar* bar() const { return static_cast<PillTabBar*>(widget()); }

    mutable std::vector<QAccessible::Id> m_tabs;
};

QAccessibleInterface* pillTabBarAccessible(const QString& className, QObject* object)
{
    // Matching the exact class name picks only PillTabBar widgets; the class is final, so the cast
    // below sees only that type.
    if (className == QLatin1String(PillTabBar::staticMetaObject.className())) {
        return new PillTabBarAccessible(static_cast<PillTabBar*>(object));
    }
    return nullptr;
}

} // namespace

bool installPillTabBarAccessibility()
{
    // The function-local static runs the lambda once, so the factory is installed a single time
    // however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(&pillTabBarAccessible);
        return true;
    }();
    return installed;
}

} // namespace halvex
