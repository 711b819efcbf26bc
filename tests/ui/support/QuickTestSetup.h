#pragma once

#include <QObject>

#include <memory>

class QQmlEngine;

namespace berthline::test {

class StoreDriver;
class PlatformDriver;

// Qt Quick Test calls this once before the tests and once per QML engine (one
// per test file). Each engine gets a fresh store on a scripted scanner in the
// place of the live one, and a driver for it, `storeDriver`, so that every
// test file starts from an empty, idle store. Settings go to a temporary
// folder, never to the user's own.
class QuickTestSetup : public QObject {
    Q_OBJECT

public:
    QuickTestSetup();
    ~QuickTestSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

private:
    std::unique_ptr<StoreDriver> _driver;
    std::unique_ptr<PlatformDriver> _platform;
};

} // namespace berthline::test
