#include "ui/platform/Appearance.h"

#include "base/Preferences.h"
#include "store/SettingsPreferences.h"
#include "support/PrivateBus.h"
#include "support/SettingsPortal.h"
#include "support/TempDir.h"
#include "ui/support/PlainPalette.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace berthline {
namespace {

using test::PrivateBus;
using test::SettingsPortal;

constexpr int kWaitMs = 10000;

const QColor kLightWindow(0xef, 0xf0, 0xf1);
const QColor kDarkWindow(0x20, 0x22, 0x24);

QPalette lightDesktop() {
    return test::plainPalette(kLightWindow, QColor(0x23, 0x26, 0x29));
}
QPalette darkDesktop() {
    return test::plainPalette(kDarkWindow, QColor(0xee, 0xee, 0xee));
}

// Every test starts from a light desktop palette, an empty settings file and
// no portal, and leaves the process-wide Appearance that way.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        _settingsFile = (_dir.path() / "Berthline.conf").string();
        setPreferences(
            std::make_shared<SettingsPreferences>(QString::fromStdString(_settingsFile)));
        QApplication::setPalette(lightDesktop());
        Appearance::shared().stopFollowingPortal();
        ASSERT_FALSE(appearance().dark());
        _bus = PrivateBus::start();
        ASSERT_NE(_bus, nullptr);
    }

    void TearDown() override {
        Appearance::shared().stopFollowingPortal();
        setPreferences(nullptr);
        QApplication::setPalette(lightDesktop());
        Appearance::shared().refresh();
    }

    static Appearance& appearance() { return Appearance::shared(); }

    std::unique_ptr<SettingsPortal> startPortal(int version, unsigned scheme, int delayMs = 0) {
        return SettingsPortal::start(_bus->address(), version, scheme, delayMs);
    }

    void follow() { appearance().followPortal(_bus->connect(QStringLiteral("app"))); }

    // Follows the portal and waits for its first answer.
    bool followAndSettle() {
        follow();
        bool settled = false;
        appearance().whenSettled(&_context, kWaitMs, [&settled] { settled = true; });
        return QTest::qWaitFor([&settled] { return settled; }, kWaitMs);
    }

    // Writes the settings file the way a text editor does.
    void writeSettings(const std::string& text) {
        std::ofstream(_settingsFile, std::ios::trunc) << text;
    }

    static bool waitForDark(bool dark) {
        return QTest::qWaitFor([dark] { return appearance().dark() == dark; }, kWaitMs);
    }

    test::TempDir _dir;
    std::string _settingsFile;
    std::unique_ptr<PrivateBus> _bus;
    QObject _context;
};

// ReadOne on portals of version 2, Read (one variant deeper) on older ones:
// both give the same preference, and a light desktop palette gives way to a
// dark one of our own.
TEST_F(AppearanceTest, ReadsThePreferenceFromNewAndOldPortals) {
    struct Case {
        int version;
        unsigned scheme;
        bool dark;
        QStringList calls;
    };
    const Case cases[] = {
        {2, 1, true, {QStringLiteral("ReadOne")}},
        {2, 2, false, {QStringLiteral("ReadOne")}},
        {1, 1, true, {QStringLiteral("Read")}},
        {1, 2, false, {QStringLiteral("Read")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << ", scheme " << c.scheme);
        // Each case gets a desktop palette of the kind the portal does not
        // ask for, so that only the portal can have decided.
        QApplication::setPalette(c.dark ? lightDesktop() : darkDesktop());
        appearance().stopFollowingPortal();
        ASSERT_EQ(appearance().dark(), !c.dark);
        auto portal = startPortal(c.version, c.scheme);
        ASSERT_NE(portal, nullptr);
        ASSERT_TRUE(followAndSettle());
        EXPECT_EQ(appearance().dark(), c.dark);
        EXPECT_EQ(appearance().window().lightnessF() < 0.5, c.dark);
        EXPECT_EQ(portal->calls(), c.calls);
        appearance().stopFollowingPortal();
        portal.reset();
    }
}

TEST_F(AppearanceTest, FollowsTheDesktopSwitchingLive) {
    auto portal = startPortal(2, 1);
    ASSERT_NE(portal, nullptr);
    ASSERT_TRUE(followAndSettle());
    ASSERT_TRUE(appearance().dark());
    int changes = 0;
    QObject::connect(&appearance(), &Appearance::changed, &_context, [&changes] { ++changes; });

    ASSERT_TRUE(portal->setColorScheme(2));
    EXPECT_TRUE(waitForDark(false));
    // The desktop's own light palette, not a built-in one.
    EXPECT_EQ(appearance().window(), kLightWindow);
    ASSERT_TRUE(portal->setColorScheme(1));
    EXPECT_TRUE(waitForDark(true));
    EXPECT_EQ(changes, 2);
    // "No preference" hands the decision back to the palette.
    ASSERT_TRUE(portal->setColorScheme(0));
    EXPECT_TRUE(waitForDark(false));
}

TEST_F(AppearanceTest, NoPortalOrNoPreferenceKeepsThePalettesOwnKind) {
    for (const bool withPortal : {false, true}) {
        SCOPED_TRACE(withPortal ? "portal without a preference" : "no portal on the bus");
        auto portal = withPortal ? startPortal(2, 0) : nullptr;
        ASSERT_EQ(portal != nullptr, withPortal);
        ASSERT_TRUE(followAndSettle());
        EXPECT_FALSE(appearance().dark());
        QApplication::setPalette(darkDesktop());
        EXPECT_TRUE(appearance().dark());
        EXPECT_EQ(appearance().window(), kDarkWindow);
        QApplication::setPalette(lightDesktop());
        EXPECT_FALSE(appearance().dark());
        appearance().stopFollowingPortal();
    }
}

// A portal that takes long to answer holds nothing up: waiting ends at the
// time limit with the preference still unknown, and the late answer still
// switches the palette.
TEST_F(AppearanceTest, ASlowPortalDoesNotHoldUpStartUp) {
    auto portal = startPortal(2, 1, 1500);
    ASSERT_NE(portal, nullptr);
    follow();
    bool settled = false;
    bool darkWhenSettled = true;
    appearance().whenSettled(&_context, 50, [&] {
        settled = true;
        darkWhenSettled = appearance().dark();
    });
    ASSERT_TRUE(QTest::qWaitFor([&settled] { return settled; }, kWaitMs));
    EXPECT_FALSE(darkWhenSettled);
    EXPECT_TRUE(waitForDark(true));
}

// "light" and "dark" override the desktop, a bad value follows it, and an
// edit of the file is seen without a restart.
TEST_F(AppearanceTest, TheSettingOverridesTheDesktopAndIsReadWhenEdited) {
    auto portal = startPortal(2, 1);
    ASSERT_NE(portal, nullptr);
    ASSERT_TRUE(followAndSettle());
    appearance().watchSettingsFile(QString::fromStdString(_settingsFile));
    ASSERT_TRUE(appearance().dark());

    const std::tuple<std::string, unsigned, bool> steps[] = {
        {"appearance=light\n", 1, false},  {"appearance=dark\n", 2, true},
        {"appearance=sepia\n", 2, false},  {"appearance=sepia\n", 1, true},
        {"appearance=system\n", 2, false}, {"appearance=dark\n", 2, true},
        {"refreshInterval=5\n", 2, false},
    };
    unsigned scheme = 1;
    for (const auto& [text, portalScheme, dark] : steps) {
        SCOPED_TRACE(text + " with the portal at " + std::to_string(portalScheme));
        writeSettings(text);
        if (portalScheme != scheme) {
            ASSERT_TRUE(portal->setColorScheme(portalScheme));
            scheme = portalScheme;
        }
        EXPECT_TRUE(waitForDark(dark));
    }
}

} // namespace
} // namespace berthline
