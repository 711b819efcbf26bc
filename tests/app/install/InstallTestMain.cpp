// The install offer runs on the GUI thread of a QApplication; the alerts need
// one. Everything these tests make lives under a scratch folder in the build
// tree, because the offer never appears for a bundle under /tmp.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    std::filesystem::create_directories(BERTHLINE_INSTALL_SCRATCH);
    ::setenv("TMPDIR", BERTHLINE_INSTALL_SCRATCH, 1);
    // Desktop entries follow the test's home folder, not the user's data folder.
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
