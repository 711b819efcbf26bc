// The store lives on a Qt event loop: the tests run on the thread of a
// QCoreApplication, as the store runs on the GUI thread of the application.

#include "support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Settings tests must never read or write the user's real settings: the
    // native QSettings location follows XDG_CONFIG_HOME, fixed before the
    // first QSettings is made.
    berthline::test::TempDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
