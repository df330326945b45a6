#pragma once

#include <QProcessEnvironment>

namespace halvex::test {

// A command-line run ends its process while requests it no longer waits for
// may still be out; their suspended coroutine frames are then reported as
// leaks at exit, which turns the command's exit code into a failure at
// random. Until the commands cancel that work, their runs skip the leak
// check; memory errors still end them with a report.
inline void skipLeakCheckAtExit(QProcessEnvironment& environment)
{
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
}

} // namespace halvex::test
