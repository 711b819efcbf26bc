// The entry point of every QML test runner: Qt Quick Test's main, with a
// setup object that gives each engine a scripted store. The application is a
// QApplication, as in the app, because context menus are widgets.

#include "ui/support/QuickTestSetup.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    QApplication app(argc, argv);
    berthline::test::QuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "berthline", QUICK_TEST_SOURCE_DIR, &setup);
}
