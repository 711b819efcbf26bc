// The entry point of every QML test runner: Qt Quick Test's main, with a
// setup object that gives each engine a scripted store.

#include "ui/support/QuickTestSetup.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)

QUICK_TEST_MAIN_WITH_SETUP(berthline, berthline::test::QuickTestSetup)
