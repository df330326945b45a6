#pragma once

// The desktop library's entry, which the program looks up by this name once
// it has loaded the library: runs the desktop program (runDesktopApp) and
// gives its exit code.
extern "C" int halvex_desktop_main(int argc, char* argv[]);

namespace halvex {

inline constexpr const char* desktopEntrySymbol = "halvex_desktop_main";

} // namespace halvex
