// A second launch in miniature: claims the instance named on its command line
// and exits 0 when another process holds it (after asking that one to show its
// panel, as a launch that installs nothing does), or 3 when it became the
// running instance itself. A folder of "-" takes the default folder.
//
//   single_instance_probe <folder> <key> [timeout-ms]

#include "app/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    berthline::SingleInstance instance(QString::fromLocal8Bit(argv[2]),
                                       folder == QLatin1String("-") ? QString() : folder);
    const int timeout = argc > 3 ? std::atoi(argv[3]) : 3000;
    switch (instance.claim(timeout)) {
    case berthline::SingleInstance::Role::Primary:
        return 3;
    case berthline::SingleInstance::Role::OtherCopy:
        instance.askToShow(timeout);
        return 0;
    case berthline::SingleInstance::Role::Secondary:
        return 0;
    }
    return 2;
}
