/*
 * Supplies accessibility interfaces for four painted theme widgets through one factory that Qt
 * consults by class name. Each interface extends Qt's widget interface and overrides only what the
 * painting hides: the switch's checked state and toggle action, the gradient label's text, the
 * ring's busy state, and the announcer's last announcement, given as its name and through a
 * read-only text interface. The factory is installed on the first call to
 * installThemeAccessibility, which the widgets' source files make during static initialisation.
 */
#include "theme/theme_accessibility.h"

#include "theme/gradient_text.h"
#include "theme/live_announcer.h"
#include "theme/progress_ring.h"
#include "theme/toggle_switch.h"

#include <QAccessibleWidget>

namespace halvex {

namespace {

// A switch is a check box to assistive technology: checkable, with its state.
class ToggleSwitchAccessible final : public QAccessibleWidget
{
public:
    explicit ToggleSwitchAccessible(ToggleSwitch* toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read on every query, so the reported state is the switch's current value.
        state.checked = toggleSwitch()->isOn();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled switch offers no toggle action, and doAction ignores one then too.
        if (toggleSwitch()->isEnabled()) {
            names.prepend(toggleAction());
        }
        return names;
    }

    void doAction(const QString& actionName) override
    {
        // Press is accepted as well as toggle; both go through click(), so the owner receives
        // switched() as for a user's click, and the shown state changes only if the owner calls
        // setOn.
        if ((actionName == toggleAction() || actionName == pressAction()) && toggleSwitch()->isEnabled()) {
            toggleSwitch()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == toggleAction()) {
            return {QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    ToggleSwitch* toggleSwitch() const { return static_cast<ToggleSwitch*>(widget()); }
};

// Painted text is read as text.
class GradientTextAccessible final : public QAccessibleWidget
{
public:
    explicit GradientTextAccessible(GradientText* text)
        : QAccessibleWidget(text, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        // An explicitly set accessible name wins; otherwise the painted text is the name.
        if (t == QAccessible::Name && own.isEmpty()) {
            return static_cast<GradientText*>(widget())->text();
        }
        return own;
    }
};

// A busy indicator: a progress bar without a value.
class ProgressRingAccessible final : public QAccessibleWidget
{
public:
    explicit ProgressRingAccessible(ProgressRing* ring)
        : QAccessibleWidget(ring, QAccessible::ProgressBar)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // No value or range is reported, only that work is in progress.
        state.busy = true;
        return state;
    }
};

// A notification whose text is the last announcement. Its text changes
// carry the words themselves, so that two announcements in quick succession
// are both heard, not only the one that is there when a reader asks.
class LiveAnnouncerAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LiveAnnouncerAccessible(LiveAnnouncer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return said();
        }
        return QAccessibleWidget::text(t);
    }

    // Readers ask for the text interface by cast; without this branch they would see only the
    // name.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Read-only text without a caret or a selection.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // Offsets past the end give a shorter or empty string rather than reading out of range.
        return said().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(said().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // One run without attributes spanning the whole text.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const QString& said() const { return static_cast<LiveAnnouncer*>(widget())->lastAnnouncement(); }
};

template <typename Widget> bool isExactly(const QString& className)
{
    return className == QLatin1String(Widget::staticMetaObject.className());
}

// Returns null for other classes so that Qt falls back to its own interfaces; each cast rests on
// the class name matching exactly.
QAccessibleInterface* themeWidgetAccessible(const QString& className, QObject* object)
{
    if (isExactly<ToggleSwitch>(className)) {
        return new ToggleSwitchAccessible(static_cast<ToggleSwitch*>(object));
    }
    if (isExactly<GradientText>(className)) {
        return new GradientTextAccessible(static_cast<GradientText*>(object));
    }
    if (isExactly<ProgressRing>(className)) {
        return new ProgressRingAccessible(static_cast<ProgressRing*>(object));
    }
    if (isExactly<LiveAnnouncer>(className)) {
        return new LiveAnnouncerAccessible(static_cast<LiveAnnouncer*>(object));
    }
    return nullptr;
}

} // namespace

bool installThemeAccessibility()
{
    // The function-local static runs the installation once, however many files call this; later
    // calls only return true.
    static const bool installed = [] {
        QAccessible::installFactory(&themeWidgetAccessible);
        return true;
    }();
    return installed;
}

} // namespace halvex
