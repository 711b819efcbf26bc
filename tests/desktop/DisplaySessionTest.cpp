#include "desktop/DisplaySession.h"
#include "desktop/X11Helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace berthline {
namespace {

TEST(DisplaySessionTest, RunsOnXWaylandOnlyInAWaylandSessionWithAnAnsweringXServer) {
    struct Case {
        SessionEnvironment session;
        bool x11Reachable;
        std::string platform;
    };
    const Case cases[] = {
        // A Wayland login with XWayland: xcb, so the panel can be placed.
        {{"wayland", "wayland-0", ":0", ""}, true, "xcb"},
        // A compositor started by hand (or from a text console) still counts.
        {{"", "wayland-1", ":1", ""}, true, "xcb"},
        {{"tty", "wayland-1", ":1", ""}, true, "xcb"},
        // XWayland configured but not answering, or absent: Qt's own choice.
        {{"wayland", "wayland-0", ":0", ""}, false, ""},
        {{"wayland", "wayland-0", "", ""}, true, ""},
        // The user's own choice stands, whatever it is.
        {{"wayland", "wayland-0", ":0", "wayland"}, true, ""},
        {{"wayland", "wayland-0", ":0", "xcb"}, true, ""},
        // X11 sessions: nothing to decide (a nested compositor's socket in an
        // X11 login does not make it a Wayland session).
        {{"x11", "", ":0", ""}, true, ""},
        {{"x11", "wayland-0", ":0", ""}, true, ""},
        {{"", "", ":0", ""}, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferredQtPlatform(c.session, c.x11Reachable), c.platform)
            << c.session.sessionType << " " << c.session.waylandDisplay << " "
            << c.session.x11Display << " " << c.session.qtPlatform;
    }
}

TEST(DisplaySessionTest, PlatformArgumentsFollowTheProgramName) {
    std::string name = "berthline";
    std::string flag = "--version";
    std::vector<char*> argv = {name.data(), flag.data(), nullptr};

    QtPlatformArguments chosen(2, argv.data(), "xcb");
    ASSERT_EQ(chosen.argc(), 4);
    EXPECT_STREQ(chosen.argv()[0], "berthline");
    EXPECT_STREQ(chosen.argv()[1], "-platform");
    EXPECT_STREQ(chosen.argv()[2], "xcb");
    EXPECT_STREQ(chosen.argv()[3], "--version");
    EXPECT_EQ(chosen.argv()[4], nullptr);

    QtPlatformArguments unchanged(2, argv.data(), "");
    ASSERT_EQ(unchanged.argc(), 2);
    EXPECT_STREQ(unchanged.argv()[1], "--version");
    EXPECT_EQ(unchanged.argv()[2], nullptr);
}

TEST(DisplaySessionTest, AnXServerThatIsNotThereDoesNotAnswer) {
    EXPECT_FALSE(x11::displayAnswers(""));
    EXPECT_FALSE(x11::displayAnswers("/nonexistent/berthline-test-socket:0"));
}

} // namespace
} // namespace berthline
