// The panel, the onboarding and the tooltip as real windows on an X server,
// switching palettes while open as the desktop portal on a private session
// bus switches its preference. Pixels are read back from the screen.

#include "app/PanelWindow.h"
#include "support/PrivateBus.h"
#include "support/SettingsPortal.h"
#include "support/TempDir.h"
#include "ui/panel/FloatingTooltipPanel.h"
#include "ui/panel/PortStoreSingleton.h"
#include "ui/platform/Appearance.h"
#include "ui/support/PlainPalette.h"
#include "ui/support/StoreDriver.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_ShellPlugin)

namespace berthline {
namespace {

using test::PrivateBus;
using test::SettingsPortal;

constexpr int kWaitMs = 10000;

// The desktop's palette is light; a dark preference brings in the built-in
// dark one.
const QColor kDesktopWindow(0xef, 0xf0, 0xf1);
const QColor kDesktopText(0x23, 0x26, 0x29);
const QColor kBuiltInDarkWindow(0x2a, 0x2a, 0x2c);

QImage screenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb pixel, const QColor& expected) {
    return std::abs(qRed(pixel) - expected.red()) <= 2 &&
           std::abs(qGreen(pixel) - expected.green()) <= 2 &&
           std::abs(qBlue(pixel) - expected.blue()) <= 2;
}

QString describe(QRgb pixel) {
    return QColor(pixel).name();
}

class AppearanceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::setPalette(test::plainPalette(kDesktopWindow, kDesktopText));
        _bus = PrivateBus::start();
        ASSERT_NE(_bus, nullptr);
        PortStoreSingleton::setInstance(_driver.store());
        ASSERT_TRUE(_driver.reset());
    }

    void TearDown() override {
        FloatingTooltipPanel::shared().hide();
        _panel.reset();
        Appearance::shared().stopFollowingPortal();
        PortStoreSingleton::setInstance(nullptr);
    }

    void followPortal(unsigned scheme) {
        _portal = SettingsPortal::start(_bus->address(), 2, scheme);
        ASSERT_NE(_portal, nullptr);
        Appearance::shared().followPortal(_bus->connect(QStringLiteral("app")));
        bool settled = false;
        Appearance::shared().whenSettled(&_context, kWaitMs, [&settled] { settled = true; });
        ASSERT_TRUE(QTest::qWaitFor([&settled] { return settled; }, kWaitMs));
    }

    void openPanel() {
        _panel = std::make_unique<PanelWindow>();
        _panel->showAttached(QRect(900, 0, 22, 22), QPoint(911, 11));
        ASSERT_NE(_panel->view(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(_panel->view()));
    }

    // With BERTHLINE_TEST_SHOTS set to a folder, keeps what the screen shows
    // of the panel there, for a person to look at.
    void keepShot(const char* name) const {
        const QByteArray folder = qgetenv("BERTHLINE_TEST_SHOTS");
        if (!folder.isEmpty()) {
            screenArea(_panel->view()->geometry())
                .save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) +
                      QStringLiteral(".png"));
        }
    }

    // Four spots of the panel's own background, one near each corner, as the
    // screen shows them.
    std::vector<QRgb> backgroundCorners() const {
        const QRect frame = _panel->view()->geometry();
        const QImage shot = screenArea(frame);
        const int inset = 3;
        return {shot.pixel(inset, inset), shot.pixel(shot.width() - 1 - inset, inset),
                shot.pixel(inset, shot.height() - 1 - inset),
                shot.pixel(shot.width() - 1 - inset, shot.height() - 1 - inset)};
    }

    // Waits until every corner shows `colour`; says what it saw when not.
    ::testing::AssertionResult backgroundBecomes(const QColor& colour) const {
        std::vector<QRgb> seen;
        const bool ok = QTest::qWaitFor(
            [&] {
                seen = backgroundCorners();
                return std::all_of(seen.begin(), seen.end(),
                                   [&colour](QRgb p) { return near(p, colour); });
            },
            kWaitMs);
        if (ok) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure()
                       << "wanted " << colour.name().toStdString() << ", the corners show";
        for (QRgb p : seen) {
            failure << " " << describe(p).toStdString();
        }
        return failure;
    }

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<SettingsPortal> _portal;
    test::StoreDriver _driver;
    std::unique_ptr<PanelWindow> _panel;
    QObject _context;
};

TEST_F(AppearanceWindowTest, AnOpenPanelSwitchesWithTheDesktop) {
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
    ASSERT_TRUE(_driver.showEntries(
        {QVariantMap{{QStringLiteral("port"), 3000},
                     {QStringLiteral("pid"), 4101},
                     {QStringLiteral("projectName"), QStringLiteral("storefront")},
                     {QStringLiteral("branch"), QStringLiteral("main")}},
         QVariantMap{{QStringLiteral("port"), 5173},
                     {QStringLiteral("pid"), 4102},
                     {QStringLiteral("projectName"), QStringLiteral("design-system")},
                     {QStringLiteral("branch"), QString()}}}));
    followPortal(1);
    openPanel();
    // Dark from the first frame on, though the desktop palette is light.
    EXPECT_TRUE(backgroundBecomes(kBuiltInDarkWindow));
    keepShot("panel-1-dark");

    ASSERT_TRUE(_portal->setColorScheme(2));
    EXPECT_TRUE(backgroundBecomes(kDesktopWindow));
    keepShot("panel-2-light");
    ASSERT_TRUE(_portal->setColorScheme(1));
    EXPECT_TRUE(backgroundBecomes(kBuiltInDarkWindow));
    keepShot("panel-3-dark");
    EXPECT_TRUE(_panel->isVisible());
}

// The onboarding's primary button is a light pill on the dark palette and a
// dark one on the light palette.
TEST_F(AppearanceWindowTest, TheOnboardingSwitchesWithTheDesktop) {
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), false);
    followPortal(1);
    openPanel();
    auto* button =
        _panel->view()->rootObject()->findChild<QQuickItem*>(QStringLiteral("getStarted"));
    ASSERT_NE(button, nullptr);
    // The buttons come in last; wait until they are fully shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [button] {
            for (const QQuickItem* item = button; item != nullptr; item = item->parentItem()) {
                if (item->opacity() < 0.99 || !item->isVisible()) {
                    return false;
                }
            }
            return true;
        },
        kWaitMs));
    auto pillLightness = [&] {
        const QPointF spot = button->mapToScene(QPointF(4, button->height() / 2));
        const QPoint onScreen = _panel->view()->mapToGlobal(spot.toPoint());
        return QColor(screenArea(QRect(onScreen, QSize(1, 1))).pixel(0, 0)).lightness();
    };
    EXPECT_TRUE(backgroundBecomes(kBuiltInDarkWindow));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pillLightness() > 180; }, kWaitMs)) << pillLightness();
    ASSERT_TRUE(_portal->setColorScheme(2));
    EXPECT_TRUE(backgroundBecomes(kDesktopWindow));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pillLightness() < 80; }, kWaitMs)) << pillLightness();
}

// The tooltip's dark label gains a light rim in the dark palette and loses
// it in the light one, while it is shown.
TEST_F(AppearanceWindowTest, TheTooltipSwitchesWithTheDesktop) {
    followPortal(1);
    FloatingTooltipPanel& tooltip = FloatingTooltipPanel::shared();
    tooltip.show(QStringLiteral("Quit Berthline"), QRectF(300, 300, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tooltip.window()));
    // The rim is the bubble's outermost column; the label's text starts
    // further in, so the column two in is plain fill.
    auto rimAndFill = [&tooltip] {
        const QRect bubble = tooltip.bubbleRect().toRect();
        const QImage shot = screenArea(bubble);
        const int y = shot.height() / 2;
        return std::pair{QColor(shot.pixel(0, y)).lightness(),
                         QColor(shot.pixel(2, y)).lightness()};
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto [rim, fill] = rimAndFill();
            return rim > fill + 20;
        },
        kWaitMs))
        << rimAndFill().first << " " << rimAndFill().second;
    ASSERT_TRUE(_portal->setColorScheme(2));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto [rim, fill] = rimAndFill();
            return std::abs(rim - fill) <= 4;
        },
        kWaitMs))
        << rimAndFill().first << " " << rimAndFill().second;
    // Still the dark label in the light palette.
    EXPECT_LT(rimAndFill().second, 60);
}

} // namespace
} // namespace berthline

int main(int argc, char** argv) {
    berthline::test::TempDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
