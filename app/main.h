#pragma once

#include <QStringList>

namespace halvex {

// Entry of the app library, run by the host once the Qt application exists.
void appMain(const QStringList& args);

} // namespace halvex
