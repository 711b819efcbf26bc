// Prints the bundle this program runs from, as the install offer sees it.

#include "app/install/LinuxInstallPlatform.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    berthline::LinuxInstallPlatform platform;
    std::printf("%s\n", qUtf8Printable(platform.runningBundlePath()));
    return 0;
}
