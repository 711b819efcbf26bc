// Prints the bundle it runs from, as the install offer sees it; or, given a
// folder, prints that folder if it passes the bundle check.

#include "install/BundleLayout.h"
#include "install/LinuxInstallPlatform.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        const QString folder = QString::fromLocal8Bit(argv[1]);
        std::printf("%s\n", berthline::isVerifiedBundle(folder) ? qUtf8Printable(folder) : "");
        return 0;
    }
    berthline::LinuxInstallPlatform platform;
    std::printf("%s\n", qUtf8Printable(platform.runningBundlePath()));
    return 0;
}
