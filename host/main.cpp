#include "desktop_app.h"

int main(int argc, char* argv[])
{
    return halvex::runDesktopApp(argc, argv);
}
