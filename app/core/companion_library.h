#pragma once

#include <QLibrary>
#include <QString>

namespace halvex {

// A library of the app's own that is loaded only when its part is first
// used (the camera, the code reader, the NATS client, the diagnostics
// archives), so that an app that never needs the part maps none of what it
// drags in.
namespace CompanionLibrary {

// Where `fileName` lies: beside the library or program that holds `address`,
// found from that file's own place, never from the environment or the
// working folder, since whatever it holds runs as the user. Empty when that
// place is unknown.
QString besideCodeAt(const void* address, const char* fileName);

// The function `symbol` of the library at `path`, which is loaded with every
// symbol bound (a broken library is refused now rather than failing half-way
// through) and kept for the life of the process. Null when it cannot be had,
// with `problem` saying why; a library without the symbol is let go.
QFunctionPointer entry(const QString& path, const char* symbol, QString& problem);

struct LoadedEntry
{
    QFunctionPointer function = nullptr;
    // Why there is none, naming the library.
    QString problem;
};

// The two above at once: `symbol` of the library `fileName` beside the code
// at `address`.
LoadedEntry loadBeside(const void* address, const char* fileName, const char* symbol);

} // namespace CompanionLibrary
} // namespace halvex
