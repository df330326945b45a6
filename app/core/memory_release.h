#pragma once

class QObject;

namespace halvex {

// Hands memory freed after a large piece of work back to the system. The C
// library keeps what is freed for reuse; after a reply of many megabytes
// (a whole service log, read at start) that would stay resident for the
// life of an app that mostly sits hidden in the tray.
namespace MemoryRelease {

// Once the current turn of the event loop has ended, when the buffers of the
// work are gone too; several asks before then release once.
void releaseSoon(QObject* context);

} // namespace MemoryRelease
} // namespace halvex
