/*
 * Checks that a chosen Qt platform is spliced into the argument list right behind the program
 * name, and that probing an X display nobody serves reports failure.
 */
#include "desktop/DisplaySession.h"
#include "desktop/X11Helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace berthline {
namespace {

TEST(DisplaySessionTest, PlatformArgumentsFollowTheProgramName) {
    std::string name = "berthline";
    std::string flag = "--version";
    // The count of 2 passed below leaves out this closing null.
    std::vector<char*> argv = {name.data(), flag.data(), nullptr};

    QtPlatformArguments chosen(2, argv.data(), "xcb");
    ASSERT_EQ(chosen.argc(), 4);
    EXPECT_STREQ(chosen.argv()[0], "berthline");
    EXPECT_STREQ(chosen.argv()[1], "-platform");
    EXPECT_STREQ(chosen.argv()[2], "xcb");
    EXPECT_STREQ(chosen.argv()[3], "--version");
    EXPECT_EQ(chosen.argv()[4], nullptr);

    // Passing argv again also shows that building the first list left the caller's array
    // unchanged.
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
