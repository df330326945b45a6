/*
 * Finds a shared library lying beside the module that holds a given address and returns one
 * function from it. besideCodeAt asks dladdr which file contains the address and builds a path in
 * that file's folder. entry loads the path with all symbols resolved and looks up one symbol.
 * loadBeside chains the two and prefixes any failure reason with the library's path, or with its
 * bare file name when the path is unknown.
 */
#include "core/companion_library.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace halvex {

QString CompanionLibrary::besideCodeAt(const void* address, const char* fileName)
{
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object. The empty path returned here
    // then makes entry report that the place is unknown.
    if (::dladdr(address, &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QString::fromUtf8(fileName));
}

QFunctionPointer CompanionLibrary::entry(const QString& path, const char* symbol, QString& problem)
{
    if (path.isEmpty()) {
        problem = QStringLiteral("its place is unknown");
        return nullptr;
    }
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        problem = library.errorString();
        return nullptr;
    }
    const QFunctionPointer function = library.resolve(symbol);
    if (!function) {
        problem = library.errorString();
        library.unload();
    }
    return function;
}

CompanionLibrary::LoadedEntry
CompanionLibrary::loadBeside(const void* address, const char* fileName, const char* symbol)
{
    const QString path = besideCodeAt(address, fileName);
    LoadedEntry loaded;
    loaded.function = entry(path, symbol, loaded.problem);
    if (!loaded.function) {
        loaded.problem = u"The library "_qs + (path.isEmpty() ? QString::fromUtf8(fileName) : path) +
                         u" cannot be used: " + loaded.problem;
    }
    return loaded;
}

} // namespace halvex
