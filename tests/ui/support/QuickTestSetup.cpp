#include "ui/support/QuickTestSetup.h"

#include "ui/panel/PortStoreSingleton.h"
#include "ui/support/PlatformDriver.h"
#include "ui/support/StoreDriver.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace berthline::test {

namespace {
QTemporaryDir& configHome() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

QuickTestSetup::QuickTestSetup() {
    // Before the application exists, so that no QSettings ever sees the
    // user's own configuration.
    ::setenv("XDG_CONFIG_HOME", configHome().path().toLocal8Bit().constData(), 1);
}

QuickTestSetup::~QuickTestSetup() {
    PortStoreSingleton::setInstance(nullptr);
}

void QuickTestSetup::applicationAvailable() {
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    _platform = std::make_unique<PlatformDriver>();
    // Views under test see the panel, not the first-run onboarding in its
    // place; the onboarding's own tests clear this.
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
}

void QuickTestSetup::qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral(":/qt/qml"));
    _driver = std::make_unique<StoreDriver>();
    PortStoreSingleton::setInstance(_driver->store());
    engine->rootContext()->setContextProperty(QStringLiteral("storeDriver"), _driver.get());
    _platform->reset();
    engine->rootContext()->setContextProperty(QStringLiteral("platformDriver"), _platform.get());
}

void QuickTestSetup::cleanupTestCase() {
    PortStoreSingleton::setInstance(nullptr);
    _driver.reset();
    _platform.reset();
}

} // namespace berthline::test
