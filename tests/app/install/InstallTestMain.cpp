// The install offer runs on the GUI thread of a QApplication; the alerts need
// one. Everything these tests make lives under a scratch folder in the build
// tree, because the offer never appears for a bundle under /tmp; a build tree
// that is itself under /tmp (a CI checkout) uses one under /var/tmp instead.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string scratch = BERTHLINE_INSTALL_SCRATCH;
    if (scratch.rfind("/tmp/", 0) == 0) {
        scratch = "/var/tmp/berthline-install-tests";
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
