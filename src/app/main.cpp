#include "scanning/Logger.h"

#include <QCoreApplication>

// Until the tray and the panel exist, the application starts, says so and quits.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    berthline::Logger::lifecycle().info("Berthline started");
    return 0;
}
