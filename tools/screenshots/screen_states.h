#pragma once

#include <QList>
#include <QString>

namespace halvex::screenshots {

class ScreenshotStage;

// One screen state to render: arrange() brings a fresh stage into it and
// says whether it got there. The file is named after the state.
struct ScreenState
{
    QString name;
    bool (*arrange)(ScreenshotStage& stage);
};

// Every state the tool renders, in order. A new state is one function and
// one row in this table (see screen_states.cpp).
const QList<ScreenState>& screenStates();

// The Devices and Logs tabs and the QR scan page (list_screen_states.cpp).
QList<ScreenState> listScreenStates();

// Other states with the focus ring on one control (focus_screen_states.cpp).
QList<ScreenState> focusScreenStates();

} // namespace halvex::screenshots
