#include "desktop_library.h"

#include "desktop_entry.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace halvex {

namespace {

// The library's place comes from this program's own file, never from the
// environment or the working folder: whatever it holds runs as the user.
std::filesystem::path desktopLibraryPath(std::string& problem)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        problem = "cannot find the program's own file: " + error.message();
        return {};
    }
    return (program.parent_path() / HALVEX_DESKTOP_LIBRARY).lexically_normal();
}

int cannotLoad(const std::filesystem::path& library, const std::string& problem)
{
    std::fprintf(stderr,
                 "Halvex Cloud cannot start its desktop app (%s): %s\n",
                 library.empty() ? "no library" : library.c_str(),
                 problem.c_str());
    return 1;
}

} // namespace

int runDesktopLibrary(int argc, char* argv[])
{
    std::string problem;
    const std::filesystem::path library = desktopLibraryPath(problem);
    if (library.empty()) {
        return cannotLoad(library, problem);
    }
    // Every symbol bound now, so a broken installation says so here rather
    // than ending the program half-way through its start. The library stays
    // loaded until the process ends.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        return cannotLoad(library, reason ? reason : "unknown error");
    }
    using Entry = int (*)(int, char*[]);
    auto* entry = reinterpret_cast<Entry>(::dlsym(handle, desktopEntrySymbol));
    if (!entry) {
        const char* reason = ::dlerror();
        return cannotLoad(library, reason ? reason : "no entry");
    }
    return entry(argc, argv);
}

} // namespace halvex
