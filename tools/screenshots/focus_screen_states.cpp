// Screens as someone working the app from the keyboard sees them: a state of
// another picture with the focus ring on one of its controls.
#include "screen_states.h"
#include "screenshot_stage.h"

#include "screens/home/home_screen.h"
#include "theme/keyboard_focus.h"

#include <QAbstractItemView>

namespace halvex::screenshots {

namespace {

// Brings the stage into `state`, then gives `control` the focus from the
// keyboard (and the list's row `row`, for a list).
bool focused(ScreenshotStage& stage, const QString& state, const QString& control, int row = -1)
{
    // Looks the base state up by name in the full list; the first match is used, and an unknown
    // name falls through to false.
    for (const ScreenState& other : screenStates()) {
        if (other.name != state) {
            continue;
        }
        // A base state that cannot be reached fails this state too.
        if (!other.arrange(stage)) {
            return false;
        }
        // The control is found by object name anywhere under the screen; a missing one fails the
        // state.
        QWidget* widget = stage.screen().findChild<QWidget*>(control);
        if (widget == nullptr) {
            return false;
        }
        // Keyboard mode is switched on before focus is given, so the focus is shown as a keyboard
        // user would see it.
        FocusVisibility::instance().setKeyboardMode(true);
        // QWidget::hasFocus only reports true in the active window, so the window is activated
        // before focus is set and checked.
        stage.screen().window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        // Only item views with row >= 0 get a current row; the default -1 leaves the view's
        // current index alone.
        if (auto* list = qobject_cast<QAbstractItemView*>(widget); list && row >= 0) {
            list->setCurrentIndex(list->model()->index(row, 0));
        }
        ScreenshotStage::settle();
        // The state counts as reached only if the control still has focus once pending events have
        // run.
        return widget->hasFocus();
    }
    return false;
}

} // namespace

// Each entry reuses another state's arrangement and adds focus on top; for example
// devices_keyboard_focus arranges devices_list and then puts the focus on row 1 of deviceList.
QList<ScreenState> focusScreenStates()
{
    return {
        {QStringLiteral("vpn_keyboard_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("vpn_disconnected"), QStringLiteral("resyncQrTile"));
         }},
        {QStringLiteral("tabs_keyboard_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("vpn_connected"), QStringLiteral("homeTabBar"));
         }},
        {QStringLiteral("config_keyboard_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("config_idle"), QStringLiteral("useRelaysSwitch"));
         }},
        {QStringLiteral("config_drop_down_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("config_idle"), QStringLiteral("exitNodeDropDown"));
         }},
        {QStringLiteral("devices_keyboard_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("devices_list"), QStringLiteral("deviceList"), 1);
         }},
        {QStringLiteral("logs_keyboard_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("logs_list"), QStringLiteral("logLevelMenu"));
         }},
        {QStringLiteral("logs_line_focus"),
         [](ScreenshotStage& stage) {
             return focused(stage, QStringLiteral("logs_list"), QStringLiteral("logLineList"), 2);
         }},
    };
}

} // namespace halvex::screenshots
