/*
 * On glibc, schedules one malloc_trim(0) on the event loop. The static pending flag folds repeated
 * calls made before it runs into one. On other C libraries the call does nothing.
 */
#include "core/memory_release.h"

#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace halvex {

void MemoryRelease::releaseSoon(QObject* context)
{
#if defined(__GLIBC__)
    static bool pending = false;
    if (pending) {
        return;
    }
    pending = true;
    QTimer::singleShot(0, context, [] {
        pending = false;
        ::malloc_trim(0);
    });
#else
    Q_UNUSED(context);
#endif
}

} // namespace halvex
