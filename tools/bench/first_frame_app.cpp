// halvex_cloud as it starts, with the first-frame probe.
#include "desktop_app.h"

int main(int argc, char* argv[])
{
    return halvex::runDesktopApp(argc, argv);
}
