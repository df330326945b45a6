// The Tessarine service program.

#include "command_line.h"

int main(int argc, char* argv[])
{
    return halvex::tessarine::runCommandLine(argc, argv);
}
