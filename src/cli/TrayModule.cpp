/*
 * Finds the tray module from the program's own path, loads it and hands control to its entry
 * function. Absent candidates are passed over, unusable ones add a reason to `failures`, and the
 * first that works supplies the exit status.
 */
#include "cli/TrayModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>

namespace berthline {

namespace fs = std::filesystem;

std::vector<fs::path> trayModuleCandidates(const fs::path& program) {
    const fs::path folder = program.parent_path();
    // Without a folder the candidate would be a bare name, which dlopen looks up in the library
    // search path.
    if (folder.empty()) {
        return {};
    }
    // For /usr/bin/berthline this gives /usr/bin/berthline-tray.so, then
    // /usr/lib/berthline/berthline-tray.so.
    return {folder / kTrayModuleName, folder.parent_path() / "lib" / "berthline" / kTrayModuleName};
}

int runTrayModule(int argc, char** argv) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "berthline: cannot find the program's own path: %s\n",
                     error.message().c_str());
        return 1;
    }
    std::string failures;
    for (const fs::path& candidate : trayModuleCandidates(program)) {
        if (!fs::is_regular_file(candidate, error)) {
            continue;
        }
        // Kept loaded until the process ends: the app's objects live that long.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            failures += std::string("; ") + (why != nullptr ? why : candidate.string());
            continue;
        }
        using TrayMain = int (*)(int, char**);
        // Looked up by its plain name, so the module must export it with C linkage.
        auto* trayMain = reinterpret_cast<TrayMain>(::dlsym(module, "berthline_tray_main"));
        if (trayMain == nullptr) {
            failures += "; " + candidate.string() + ": not a Berthline tray module";
            continue;
        }
        return trayMain(argc, argv);
    }
    if (failures.empty()) {
        std::fprintf(stderr, "berthline: cannot load the tray app: no %s beside %s\n",
                     kTrayModuleName, program.c_str());
    } else {
        // Skips the "; " that starts the first reason.
        std::fprintf(stderr, "berthline: cannot load the tray app: %s\n", failures.c_str() + 2);
    }
    return 1;
}

} // namespace berthline
