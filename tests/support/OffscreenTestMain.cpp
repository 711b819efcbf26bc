// Tests of widgets and Qt Quick parts need a widgets application (the tray
// item is a widgets class), painting, and an event loop for the local
// sockets. Painting into images needs no display, so the offscreen platform
// serves.

#include "support/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    berthline::test::TempDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
