// A second launch in miniature: claims the instance named on its command line
// and exits 0 when another process holds it (after asking that one to show its
// panel), or 3 when it became the running instance itself.
//
//   single_instance_probe <folder> <key> [timeout-ms]

#include "app/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    berthline::SingleInstance instance(QString::fromLocal8Bit(argv[2]),
                                       QString::fromLocal8Bit(argv[1]));
    const int timeout = argc > 3 ? std::atoi(argv[3]) : 3000;
    return instance.claim(timeout) == berthline::SingleInstance::Role::Secondary ? 0 : 3;
}
