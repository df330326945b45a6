#pragma once

namespace halvex {

// Runs the desktop program: one instance per user session with its main
// window, the app inside it, and the launch-at-login channel. A second launch
// hands over to the running instance and returns 0.
int runDesktopApp(int argc, char* argv[]);

} // namespace halvex
