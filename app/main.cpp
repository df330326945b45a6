#include "main.h"

namespace halvex {

void appMain(const QStringList& args)
{
    Q_UNUSED(args);
}

} // namespace halvex
