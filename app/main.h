#pragma once

#include "platform/window_control.h"

#include <QSize>
#include <QStringList>
#include <QWidget>

namespace halvex {

class MyApp;

inline constexpr QSize mainWindowSize{450, 700};
inline constexpr QSize mainWindowMinimumSize{400, 400};
inline constexpr const char* startHiddenArgument = "--hidden";

// True when one argument is exactly "--hidden" (anywhere in the list); an
// argument that merely contains it does not count.
bool isStartHidden(const QStringList& args);

// Applies the main window's options in order and then shows it, or minimizes
// and hides it when the program starts hidden.
void prepareMainWindow(WindowControl& window, bool startHidden);

// Entry of the app library, run by the host once its main window exists.
// `args` are the command-line arguments without the program's name.
// `view` is the window's content area, where the app's root goes; `window`
// controls the window around it. Sets up launch at login, starts the window's
// preparation on the next turn of the event loop and returns the root, owned
// by `view`.
MyApp* appMain(const QStringList& args, QWidget& view, WindowControl& window);

} // namespace halvex
