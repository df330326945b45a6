#pragma once

#include "core/pending_work.h"

#include <QTest>

namespace halvex::test {

// What the program does before it ends, for tests that build the app inside
// their own process: the start-up work its pages left running (waits for the
// service, the tray) is cancelled and unwound, and none may be left over.
inline void endRemainingWork()
{
    WorkEnding ending;
    QVERIFY2(ending.finish(workEndingLimit), "work still in flight after the end of the program's work");
}

} // namespace halvex::test
