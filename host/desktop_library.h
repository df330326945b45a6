#pragma once

namespace halvex {

// Runs the desktop program from the desktop library, loaded only now from
// its fixed place beside this program (lib/halvex-cloud/ next to bin/), so
// that a command-line run never maps the GUI libraries. When the library
// cannot be loaded, says why on standard error and gives exit code 1.
int runDesktopLibrary(int argc, char* argv[]);

} // namespace halvex
