#include "desktop/SurfaceScale.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace berthline {
namespace {

TEST(SurfaceScaleTest, ReadsTheCompositorsPreferredScaleIn120ths) {
    struct Case {
        std::uint32_t in120ths;
        int kept; // 0: none
        double factor;
        int ceiling;
    };
    const Case cases[] = {
        {120, 120, 1.0, 1},
        {150, 150, 1.25, 2},
        {180, 180, 1.5, 2},
        {210, 210, 1.75, 2},
        {240, 240, 2.0, 2},
        {300, 300, 2.5, 3},
        {160, 160, 4.0 / 3, 2},
        // Below 1x and past 4x: kept within them.
        {90, 120, 1.0, 1},
        {1, 120, 1.0, 1},
        {481, 480, 4.0, 4},
        {0xffffffffU, 480, 4.0, 4},
        // Never sent by a sound compositor.
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto scale = SurfaceScale::preferred(c.in120ths);
        if (c.kept == 0) {
            EXPECT_FALSE(scale.has_value()) << c.in120ths;
            continue;
        }
        ASSERT_TRUE(scale.has_value()) << c.in120ths;
        EXPECT_EQ(scale->in120ths, c.kept) << c.in120ths;
        EXPECT_TRUE(scale->viewported) << c.in120ths;
        EXPECT_DOUBLE_EQ(scale->factor(), c.factor) << c.in120ths;
        EXPECT_EQ(scale->ceiling(), c.ceiling) << c.in120ths;
        // Behind a viewport the buffer's own scale is always 1.
        EXPECT_EQ(scale->bufferScale(), 1) << c.in120ths;
    }
}

TEST(SurfaceScaleTest, KeepsAnOutputsIntegerScaleAsTheBufferScale) {
    struct Case {
        int scale;
        int bufferScale;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 1}, {-2, 1}, {9, 4}};
    for (const Case& c : cases) {
        const SurfaceScale scale = SurfaceScale::integer(c.scale);
        EXPECT_FALSE(scale.viewported) << c.scale;
        EXPECT_EQ(scale.bufferScale(), c.bufferScale) << c.scale;
        EXPECT_EQ(scale.ceiling(), c.bufferScale) << c.scale;
        EXPECT_EQ(scale.in120ths, c.bufferScale * 120) << c.scale;
    }
    // The same density, drawn two ways, is two scales: a change of way
    // draws again.
    EXPECT_NE(SurfaceScale::integer(2), *SurfaceScale::preferred(240));
}

TEST(SurfaceScaleTest, SizesTheBufferAtTheScaleRoundedHalfAwayFromZero) {
    struct Case {
        int in120ths;
        QSize logical;
        QSize pixels;
    };
    const Case cases[] = {
        {120, {340, 773}, {340, 773}},
        {240, {340, 773}, {680, 1546}},
        // 1.5x: an odd side lands on a half pixel, rounded up.
        {180, {340, 773}, {510, 1160}},
        {180, {1, 3}, {2, 5}},
        {180, {1280, 800}, {1920, 1200}},
        // 1.25x: 101.25 down, 102.5 up, 103.75 up.
        {150, {81, 82}, {101, 103}},
        {150, {83, 1}, {104, 1}},
        // 1.75x
        {210, {340, 23}, {595, 40}},
        // Nothing stays nothing, and a negative side is nothing.
        {180, {0, 0}, {0, 0}},
        {180, {-5, 10}, {0, 15}},
        // The largest surface the layer panel takes, at the largest scale.
        {480, {16384, 16384}, {65536, 65536}},
    };
    for (const Case& c : cases) {
        const SurfaceScale scale{c.in120ths, true};
        EXPECT_EQ(scale.pixels(c.logical), c.pixels)
            << c.in120ths << " " << c.logical.width() << "x" << c.logical.height();
    }
}

TEST(PreferredScaleTest, TakesTheCompositorsScaleOnlyOnceTheSurfaceIsOnAnOutput) {
    PreferredScale preferred;
    // KWin tells 1x as the surface is made, before it is on any output:
    // nothing to take yet.
    EXPECT_FALSE(preferred.heard(120).has_value());
    EXPECT_FALSE(preferred.heard(180).has_value());
    // Shown: the last scale heard is the one.
    auto taken = preferred.entered();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->in120ths, 180);
    // From then on each is taken as it comes; a bad one is not.
    taken = preferred.heard(240);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->in120ths, 240);
    EXPECT_FALSE(preferred.heard(0).has_value());
    // Entering another output with no new scale keeps the last.
    taken = preferred.entered();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->in120ths, 240);
    // A new surface starts on no output, with nothing heard.
    preferred.reset();
    EXPECT_FALSE(preferred.entered().has_value());
    EXPECT_TRUE(preferred.heard(150).has_value());
}

} // namespace
} // namespace berthline
