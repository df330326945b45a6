#include "cli/command_line.h"
#include "desktop_library.h"

int main(int argc, char* argv[])
{
    if (const std::optional<int> exitCode = halvex::runCommandLine(argc, argv)) {
        return *exitCode;
    }
    // Anything that answers on the command line and exits goes before this
    // line; plain launches (no arguments, --hidden, toolkit options) reach the
    // desktop program, which keeps to one instance per session.
    return halvex::runDesktopLibrary(argc, argv);
}
