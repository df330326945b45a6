/*
 * Gives the device list its accessibility tree. An installed factory hands DeviceListView a list
 * interface whose children are one interface per model row, created on demand, registered with
 * QAccessible and cached by id. Each row holds a guarded pointer to the view and a persistent
 * index, so it turns invalid when the view or its row goes away. A row reads its name and
 * description from the model's accessible roles. Its actions come from DeviceCardSpeech and run
 * through the view's copyAddress and toggleSwitch.
 */
#include "screens/devices/device_list_accessible.h"

#include "screens/devices/device_card_speech.h"
#include "screens/devices/device_list_view.h"

#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>

#include <vector>

namespace halvex {

namespace {

class DeviceRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    DeviceRowAccessible(DeviceListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }

    // Still standing for row `row` of the list.
    bool standsFor(int row) const { return isValid() && m_index.row() == row; }

    // Invalid once the view is destroyed or the row has been removed from the model.
    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return listInterface() != nullptr ? listInterface()->window() : nullptr; }

    QAccessibleInterface* parent() const override { return listInterface(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return m_index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        // The row's rectangle is clipped to the viewport, so a row scrolled fully out of view
        // reports an empty rectangle. Otherwise it is mapped to global screen coordinates.
        const QRect visual = m_view->visualRect(m_index).intersected(m_view->viewport()->rect());
        if (visual.isEmpty()) {
            return {};
        }
        return {m_view->viewport()->mapToGlobal(visual.topLeft()), visual.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        const QRect visual = m_view->visualRect(m_index);
        state.invisible = !m_view->isVisible();
        // Offscreen is decided on the unclipped rectangle, so a row only partly visible is not
        // offscreen.
        state.offscreen = !visual.intersects(m_view->viewport()->rect());
        return state;
    }

    // Only the action interface is offered; every other interface type yields null.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() ? DeviceCardSpeech::actions(m_view->cardAt(m_index)) : QStringList();
    }

    void doAction(const QString& actionName) override
    {
        // Re-reads the current actions, so a name not offered right now, such as Allow on a
        // disabled switch, does nothing.
        if (!isValid() || !actionNames().contains(actionName)) {
            return;
        }
        if (actionName == QLatin1String(DeviceCardSpeech::copyAction)) {
            m_view->copyAddress(m_index);
        } else {
            // Any other listed action is Allow or Block, and both flip the switch.
            m_view->toggleSwitch(m_index);
        }
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == QLatin1String(DeviceCardSpeech::copyAction)) {
            return {QStringLiteral("Return"), QStringLiteral("Ctrl+C")};
        }
        // Every action other than copy reports Space.
        return {QStringLiteral("Space")};
    }

private:
    QAccessibleInterface* listInterface() const
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }

    QPointer<DeviceListView> m_view;
    QPersistentModelIndex m_index;
};

// The list's children are its cards only: its scroll bar is not a control a
// screen reader needs in this list.
class DeviceListAccessible final : public QAccessibleWidget
{
public:
    explicit DeviceListAccessible(DeviceListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~DeviceListAccessible() override
    {
        // Id 0 marks a slot with no registered row; every other slot is unregistered when the list
        // interface goes.
        for (const QAccessible::Id id : m_rows) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        if (static_cast<std::size_t>(index) >= m_rows.size()) {
            // The cache grows with zeros up to the asked row, so slots are filled only for rows
            // something has asked about.
            m_rows.resize(static_cast<std::size_t>(index) + 1, 0);
        }
        QAccessible::Id& id = m_rows[static_cast<std::size_t>(index)];
        // A row whose card moved or went (a new list, a filter) gets a new one.
        if (id != 0) {
            auto* row = static_cast<DeviceRowAccessible*>(QAccessible::accessibleInterface(id));
            // A cached row is reused only if its persistent index still sits at this row. After a
            // filter change or a new list it may have moved, and it is then replaced.
            if (row != nullptr && row->standsFor(index)) {
                return row;
            }
            QAccessible::deleteAccessibleInterface(id);
            id = 0;
        }
        id =
            QAccessible::registerAccessibleInterface(new DeviceRowAccessible(view(), view()->model()->index(index, 0)));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i] != 0 && QAccessible::accessibleInterface(m_rows[i]) == child) {
                const int row = static_cast<int>(i);
                // A cached child that now stands for a different row is reported as not found
                // rather than at its old slot.
                return static_cast<const DeviceRowAccessible*>(child)->standsFor(row) ? row : -1;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Screen coordinates are mapped into the viewport before asking the view which row lies
        // there.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // There is no focused row unless the view itself has focus.
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    DeviceListView* view() const { return static_cast<DeviceListView*>(widget()); }

    mutable std::vector<QAccessible::Id> m_rows;
};

QAccessibleInterface* deviceListAccessible(const QString& className, QObject* object)
{
    // Only DeviceListView objects get this interface; every other class is left to the other
    // factories.
    if (className == QLatin1String(DeviceListView::staticMetaObject.className())) {
        return new DeviceListAccessible(static_cast<DeviceListView*>(object));
    }
    return nullptr;
}

} // namespace

bool installDeviceListAccessibility()
{
    // The static local is initialised once, so later calls return true without installing the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&deviceListAccessible);
        return true;
    }();
    return installed;
}

} // namespace halvex
