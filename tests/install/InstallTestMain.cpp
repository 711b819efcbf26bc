// The install offer runs on the GUI thread of a QApplication; the alerts need
// one. Everything these tests make lives under a scratch folder, in the build
// tree when it can: the offer never appears for a bundle under a temporary or
// system folder, so a build tree there (a CI checkout under /tmp, say) uses a
// folder in the user's cache instead.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The folders under which a bundle is never offered the move.
bool excludedFromTheOffer(const std::string& folder) {
    for (const char* root : {"/tmp/", "/var/tmp/", "/usr/", "/opt/"}) {
        if (folder.rfind(root, 0) == 0) {
            return true;
        }
    }
    return folder.empty() || folder[0] != '/';
}

} // namespace

int main(int argc, char** argv) {
    std::string scratch = BERTHLINE_INSTALL_SCRATCH;
    const char* home = std::getenv("HOME");
    const std::string candidates[] = {
        scratch,
        home && *home == '/' ? std::string(home) + "/.cache/berthline-install-tests"
                             : std::string(),
        "/dev/shm/berthline-install-tests",
    };
    for (const std::string& candidate : candidates) {
        if (!excludedFromTheOffer(candidate)) {
            scratch = candidate;
            break;
        }
    }
    std::filesystem::create_directories(scratch);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    // Desktop entries, the menu's and the autostart one, follow the test's
    // home folder, not the user's data and config folders.
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
