/*
 * Keeps surface scales in whole 120ths, turns logical sizes into buffer pixels, and holds a
 * preferred scale back until its surface is on an output.
 */
#include "desktop/SurfaceScale.h"

#include <algorithm>

namespace berthline {

namespace {

constexpr int kOne = 120;
constexpr int kMost = 4 * kOne;

int scaled(int side, int in120ths) {
    // Sizes are never negative here; a negative one is drawn as nothing.
    if (side <= 0) {
        return 0;
    }
    const auto product = static_cast<long long>(side) * in120ths;
    // Half the divisor is added first to round to nearest: 101 at 180 gives 18240 / 120 = 152.
    return static_cast<int>((product + kOne / 2) / kOne);
}

} // namespace

SurfaceScale SurfaceScale::integer(int scale) {
    return {std::clamp(scale, 1, 4) * kOne, false};
}

std::optional<SurfaceScale> SurfaceScale::preferred(std::uint32_t in120ths) {
    if (in120ths == 0) {
        return std::nullopt;
    }
    // Clamped while still unsigned, so the cast to int cannot overflow; 90 becomes 120.
    const auto kept = std::clamp<std::uint32_t>(in120ths, kOne, kMost);
    return SurfaceScale{static_cast<int>(kept), true};
}

QSize SurfaceScale::pixels(QSize logical) const {
    return {scaled(logical.width(), in120ths), scaled(logical.height(), in120ths)};
}

std::optional<SurfaceScale> PreferredScale::entered() {
    _onOutput = true;
    return _heard;
}

std::optional<SurfaceScale> PreferredScale::heard(std::uint32_t in120ths) {
    const auto scale = SurfaceScale::preferred(in120ths);
    if (!scale) {
        return std::nullopt;
    }
    // Kept even before the surface has an output, for entered() to return.
    _heard = scale;
    return _onOutput ? scale : std::nullopt;
}

} // namespace berthline
